// A picture made ready for drawing over 24- and 32-bit surfaces, once, at its first draw: its
// colours as B, G, R bytes, its alpha repeated for each of the three, and for every row the
// stretches worth treating apart (opaque ones are copied, transparent ones skipped, the rest
// blended). Drawing then touches only the picture's rectangle of the surface and does no
// conversion. Only the part of the picture that is drawn is made ready: a picture far larger
// than the frame it goes on costs what the frame shows of it. Internal to the imaging services.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace imaging {

class BlendSource {
 public:
  enum class SpanKind : std::uint8_t { Copy, Blend };
  struct Span {
    int x0;
    int x1;
    SpanKind kind;
  };

  // The part of `bitmap` in columns [x0, x1) and rows [y0, y1) of it, which must lie inside
  // it. Null when memory is lacking.
  static std::unique_ptr<BlendSource> Build(const Bitmap& bitmap, int x0, int y0, int x1, int y1);

  // Whether columns [x0, x1) of rows [y0, y1) were made ready.
  bool Covers(int x0, int y0, int x1, int y1) const {
    return x0 >= x0_ && y0 >= y0_ && x1 <= x0_ + width_ && y1 <= y0_ + height_;
  }

  // Draws columns [x0, x1) of picture row y (in the picture's coordinates, inside what was made
  // ready) over `dst`, the surface bytes where column x0 lands; `bytesPerPixel` is 3 or 4 (the
  // fourth byte of a 32-bit surface is left alone).
  void DrawRow(int y, int x0, int x1, std::uint8_t* dst, int bytesPerPixel) const;

 private:
  BlendSource() = default;
  // Row y and column x of the part made ready, counted from its corner.
  const std::uint8_t* Colors(int y) const { return bgr_.data() + static_cast<size_t>(y) * rowBytes_; }
  const std::uint8_t* Alphas(int y) const { return alpha3_.data() + static_cast<size_t>(y) * rowBytes_; }

  int x0_ = 0, y0_ = 0;  // the part's top-left corner in the picture
  int width_ = 0;
  int height_ = 0;
  size_t rowBytes_ = 0;             // 3 × width
  std::vector<std::uint8_t> bgr_;
  std::vector<std::uint8_t> alpha3_;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> rowSpans_;  // spans of row y: [rowSpans_[y], rowSpans_[y + 1])
};

}  // namespace imaging
