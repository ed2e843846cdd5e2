/*
 * Copies the loaded first frame into a new section and has the engine blend the placed picture
 * into it, leaving the source's own copy untouched. Each failed step returns null instead of a
 * partly made frame.
 */
#include "mix/mixed_first_frame.h"

#include <cstring>

#include "engine/preview_frame.h"
#include "mix/mix_video.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/bitmap.h"
#include "preview/source_video.h"

std::unique_ptr<gdi::DibSection> MixedFirstFrame(const SourceVideo& source, const overlay::OverlayImage& overlay,
                                                 const engine::Placement& placement) {
  if (source.isLoaded != 1 || !source.frameCopy || source.width <= 0 || source.height <= 0) return nullptr;
  // The negative height makes the section top-down, matching the row order of frameCopy.
  std::unique_ptr<gdi::DibSection> frame = gdi::DibSection::Create(gdi::MakeHeader(source.width, -source.height, 24));
  if (!frame) return nullptr;
  // The source rows are packed, while section rows are padded to four bytes: a width of 5 gives 15
  // bytes against 16. Hence the copy goes row by row.
  const size_t rowBytes = static_cast<size_t>(source.width) * 3;
  for (int y = 0; y < source.height; ++y)
    std::memcpy(frame->Row(y), source.frameCopy.get() + static_cast<size_t>(y) * rowBytes, rowBytes);

  std::unique_ptr<imaging::Bitmap> decoded;
  if (overlay.widePath[0] != 0 && overlay.width > 0 && overlay.height > 0 &&
      !imaging::Bitmap::FromFile(overlay.widePath.data(), &decoded).ok())
    return nullptr;
  // The result may point at decoded without owning it, so decoded must live until the blending is
  // done.
  const std::shared_ptr<const imaging::Bitmap> picture = WindowPicture(overlay, decoded.get());
  if (!engine::ComposePreviewFrame(picture.get(), placement, source.width, source.height, frame->Row(0),
                                   frame->Stride())
           .ok())
    return nullptr;
  return frame;
}
