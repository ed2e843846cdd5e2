// A picture made ready, once, to be blended at one place over frames of one size: 24-bit rows,
// blue, green, red. Drawing it then allocates nothing and cannot fail, so a mix that could
// prepare it draws it over every frame. Source-over with the picture's straight alpha, as
// Graphics::DrawImage draws: alpha 0 leaves a pixel, 255 replaces it, between them each
// channel becomes (a·L + (255 − a)·S + 127) / 255; what lies outside the frame is clipped.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/error.h"

namespace imaging {

class Bitmap;
class BlendSource;

class PictureBlend {
 public:
  // `picture` with its top-left corner at (x, y) in frames of frameWidth × frameHeight. An
  // Error when memory is lacking for the drawing form of the picture.
  static platform::Result<std::unique_ptr<PictureBlend>> Prepare(const Bitmap& picture, int x, int y, int frameWidth,
                                                                 int frameHeight);
  ~PictureBlend();
  PictureBlend(const PictureBlend&) = delete;
  PictureBlend& operator=(const PictureBlend&) = delete;

  // Blends the picture over `frame`: its top row at `topRow`, each next row `stride` bytes
  // further (negative for bottom-up rows).
  void DrawOnto(std::uint8_t* topRow, std::int64_t stride) const;

 private:
  PictureBlend() = default;
  std::unique_ptr<BlendSource> source_;
  int x_ = 0, y_ = 0;
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // the part of the picture inside the frame
};

}  // namespace imaging
