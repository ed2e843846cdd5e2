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

// The window's mix: its source record, and the overlay as the record shows it. The picture is
// drawn at most as large as the record's picture (the file is decoded again for the mix, and
// may have changed since): a larger one is cut to that size, and without a picture in the
// record nothing is drawn.
engine::MixRequest WindowRequest(const std::string& outputPath, const overlay::OverlayImage& overlay,
                                 imaging::Bitmap* overlayImage) {
  engine::MixRequest request;
  request.sourcePath = SourceVideo::Instance().path.data();
  request.outputPath = outputPath;
  request.running = &MixJob::running;
  if (!overlayImage || overlay.width <= 0 || overlay.height <= 0) return request;
  const std::u16string_view widePath(overlay.widePath.data());
  imaging::WidePathToNarrow(widePath, &request.picturePath);
  const int width = std::min(overlayImage->GetWidth(), overlay.width);
  const int height = std::min(overlayImage->GetHeight(), overlay.height);
  if (width == overlayImage->GetWidth() && height == overlayImage->GetHeight()) {
    // The caller keeps the picture until the mix has ended.
    request.picture = std::shared_ptr<const imaging::Bitmap>(std::shared_ptr<void>(), overlayImage);
    return request;
  }
  std::unique_ptr<imaging::Bitmap> cut;
  if (imaging::Bitmap::FromScan0(width, height, 0, imaging::PixelFormat32bppARGB, nullptr, &cut) == imaging::Ok) {
    std::unique_ptr<imaging::Graphics> g = imaging::Graphics::FromImage(cut.get());
    if (g && g->DrawImage(overlayImage, 0, 0) == imaging::Ok) request.picture = std::move(cut);
  }
  return request;
}

}  // namespace

void MixVideo(const std::string& outputPath, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage) {
  const engine::MixRequest request = WindowRequest(outputPath, overlay, overlayImage);
  WindowMixObserver observer(request);
  ShowMixOutcome(engine::RunMix(request, observer), request);
}
