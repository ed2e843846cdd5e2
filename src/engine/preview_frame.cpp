#include "engine/preview_frame.h"

#include "engine/mix_errors.h"
#include "engine/placed_picture.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/picture_blend.h"

namespace engine {

platform::Status ComposePreviewFrame(const imaging::Bitmap* picture, const Placement& placement, int frameWidth,
                                     int frameHeight, std::uint8_t* topRow, std::int64_t stride) {
  // The steps of FrameCompositor::Open and ComposeFrame, for one frame.
  PlacedPicture placed;
  if (!PreparePicture(picture, placement, frameWidth, frameHeight, &placed))
    return platform::Error(MIX_E_PICTURE, "not enough memory to prepare the picture");
  if (!placed.bitmap) return platform::Ok();
  platform::Result<std::unique_ptr<imaging::PictureBlend>> blend =
      imaging::PictureBlend::Prepare(*placed.bitmap, placed.x, placed.y, frameWidth, frameHeight);
  if (!blend) return blend.error().As(MIX_E_PICTURE);
  (*blend)->DrawOnto(topRow, stride);
  return platform::Ok();
}

}  // namespace engine
