/*
 * Works out once which part of a picture falls inside the frame, has BlendSource prepare that
 * part, and then repeats the same rows over each frame. DrawOnto relies on the bounds stored by
 * Prepare and checks no sizes, so its frames must have the dimensions given there.
 */
#include "platform/imaging/picture_blend.h"

#include <algorithm>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/blend_source.h"

namespace imaging {

// Defined here because the header only declares BlendSource, and unique_ptr needs the complete
// type to delete it.
PictureBlend::~PictureBlend() = default;

platform::Result<std::unique_ptr<PictureBlend>> PictureBlend::Prepare(const Bitmap& picture, int x, int y,
                                                                       int frameWidth, int frameHeight) {
  std::unique_ptr<PictureBlend> blend(new (std::nothrow) PictureBlend);
  if (!blend) return platform::Error(OutOfMemory, "not enough memory to prepare the picture");
  // 64-bit: a position far outside the frame must not wrap.
  const std::int64_t w = picture.GetWidth(), h = picture.GetHeight();
  blend->x_ = x;
  blend->y_ = y;
  blend->x0_ = static_cast<int>(std::min(w, std::max<std::int64_t>(0, -std::int64_t{x})));
  blend->y0_ = static_cast<int>(std::min(h, std::max<std::int64_t>(0, -std::int64_t{y})));
  // Never below x0_, so a picture beyond the frame gives an empty range: x = 700 in a 640-wide
  // frame gives x0_ = x1_ = 0.
  blend->x1_ = static_cast<int>(std::max<std::int64_t>(blend->x0_, std::min(w, std::int64_t{frameWidth} - x)));
  blend->y1_ = static_cast<int>(std::max<std::int64_t>(blend->y0_, std::min(h, std::int64_t{frameHeight} - y)));
  // Only the part inside the frame is ever drawn.
  blend->source_ = BlendSource::Build(picture, blend->x0_, blend->y0_, blend->x1_, blend->y1_);
  if (!blend->source_) return platform::Error(OutOfMemory, "not enough memory to prepare the picture");
  return blend;
}

void PictureBlend::DrawOnto(std::uint8_t* topRow, std::int64_t stride) const {
  if (x0_ >= x1_ || y0_ >= y1_) return;
  for (int row = y0_; row < y1_; ++row) {
    std::uint8_t* dst = topRow + (std::int64_t{y_} + row) * stride + (std::int64_t{x_} + x0_) * 3;
    source_->DrawRow(row, x0_, x1_, dst, 3);
  }
}

}  // namespace imaging
