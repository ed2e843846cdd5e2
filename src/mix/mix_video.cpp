/*
 * Runs one mix from start to finish for the window. The source record, the output path, the
 * overlay and the placement are gathered into an engine request, the engine runs it while an
 * observer relays its events, and the outcome is shown once the engine returns. The request points
 * at the job's running flag instead of copying it, so a stop set elsewhere is seen during the mix.
 */
#include "mix/mix_video.h"

#include <algorithm>
#include <memory>

#include "mix/mix_job.h"
#include "mix/window_mix_observer.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/wide_path.h"
#include "preview/source_video.h"

namespace {

// The window's mix: its source record, and the overlay as the record shows it.
engine::MixRequest WindowRequest(const std::string& outputPath, const overlay::OverlayImage& overlay,
                                 imaging::Bitmap* overlayImage, const engine::Placement& placement) {
  engine::MixRequest request;
  request.sourcePath = SourceVideo::Instance().path.data();
  request.outputPath = outputPath;
  request.running = &MixJob::running;
  request.placement = placement;
  // Without a usable picture the request goes out with its picture fields as they were
  // constructed, though the placement is already set.
  if (!overlayImage || overlay.width <= 0 || overlay.height <= 0) return request;
  const std::u16string_view widePath(overlay.widePath.data());
  imaging::WidePathToNarrow(widePath, &request.picturePath);
  request.picture = WindowPicture(overlay, overlayImage);
  return request;
}

}  // namespace

std::shared_ptr<const imaging::Bitmap> WindowPicture(const overlay::OverlayImage& overlay,
                                                     imaging::Bitmap* overlayImage) {
  if (!overlayImage || overlay.width <= 0 || overlay.height <= 0) return nullptr;
  // Each side is limited on its own: a file now 800x600 against a record of 640x700 gives 640x600.
  const int width = std::min(overlayImage->GetWidth(), overlay.width);
  const int height = std::min(overlayImage->GetHeight(), overlay.height);
  // The shared pointer is built on an empty owner, so it points at the caller's bitmap but never
  // deletes it.
  if (width == overlayImage->GetWidth() && height == overlayImage->GetHeight())
    return std::shared_ptr<const imaging::Bitmap>(std::shared_ptr<void>(), overlayImage);
  std::unique_ptr<imaging::Bitmap> cut;
  // The cut is a new bitmap with alpha, which keeps transparency, and the result owns it. Drawing
  // from (0, 0) lets what is too wide or too high fall off the right and bottom.
  if (imaging::Bitmap::FromScan0(width, height, 0, imaging::PixelFormat32bppARGB, nullptr, &cut) == imaging::Ok) {
    std::unique_ptr<imaging::Graphics> g = imaging::Graphics::FromImage(cut.get());
    if (g && g->DrawImage(overlayImage, 0, 0) == imaging::Ok) return cut;
  }
  return nullptr;
}

void MixVideo(const std::string& outputPath, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage,
              const engine::Placement& placement) {
  const engine::MixRequest request = WindowRequest(outputPath, overlay, overlayImage, placement);
  // The observer keeps a reference to the request, so the request must be declared first and
  // outlive it.
  WindowMixObserver observer(request);
  const engine::MixOutcome outcome = engine::RunMix(request, observer);
  ShowMixOutcome(outcome, request, observer.Notes());
}
