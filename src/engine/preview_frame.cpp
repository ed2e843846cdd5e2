/*
 * Draws the picture onto one frame the caller owns; a failed preparation returns through TRY
 * before a pixel is touched.
 */
#include "engine/preview_frame.h"

#include "engine/placed_picture.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/picture_blend.h"

namespace engine {

platform::Status ComposePreviewFrame(const imaging::Bitmap* picture, const Placement& placement, int frameWidth,
                                     int frameHeight, std::uint8_t* topRow, std::int64_t stride) {
  // What FrameCompositor::Open prepares and ComposeNext draws, for one frame.
  const std::unique_ptr<imaging::PictureBlend> blend = TRY(PrepareBlend(picture, placement, frameWidth, frameHeight));
  // A null blend means no picture: the frame stays as it is and the call succeeds.
  if (blend) blend->DrawOnto(topRow, stride);
  return platform::Ok();
}

}  // namespace engine
