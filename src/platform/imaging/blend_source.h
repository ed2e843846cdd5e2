// A picture made ready for drawing over 24- and 32-bit surfaces, once, at its first draw: its
// colours as B, G, R bytes, its alpha repeated for each of the three, and for every row the
// stretches worth treating apart (opaque ones are copied, transparent ones skipped, the rest
// blended). Drawing then touches only the picture's rectangle of the surface and does no
// conversion. Internal to the imaging services.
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

  // Null when memory is lacking.
  static std::unique_ptr<BlendSource> Build(const Bitmap& bitmap);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Draws columns [x0, x1) of picture row y over `dst`, the surface bytes where column x0
  // lands; `bytesPerPixel` is 3 or 4 (the fourth byte of a 32-bit surface is left alone).
  void DrawRow(int y, int x0, int x1, std::uint8_t* dst, int bytesPerPixel) const;

 private:
  BlendSource() = default;
  const std::uint8_t* Colors(int y) const { return bgr_.data() + static_cast<size_t>(y) * rowBytes_; }
  const std::uint8_t* Alphas(int y) const { return alpha3_.data() + static_cast<size_t>(y) * rowBytes_; }

  int width_ = 0;
  int height_ = 0;
  size_t rowBytes_ = 0;             // 3 × width
  std::vector<std::uint8_t> bgr_;
  std::vector<std::uint8_t> alpha3_;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> rowSpans_;  // spans of row y: [rowSpans_[y], rowSpans_[y + 1])
};

}  // namespace imaging
