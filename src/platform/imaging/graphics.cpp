/*
 * Draws a picture over the section selected in a device context or into a bitmap, one clipped row
 * at a time. The public calls check the picture and choose the path by whether dc_ is set. Both
 * paths take their clip in picture coordinates and add x and y to reach the target. The section
 * path has the picture's prepared BlendSource draw each row; the bitmap path turns picture and
 * target rows into straight B, G, R, A, blends them pixel by pixel and writes the result back.
 */
#include "platform/imaging/graphics.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/imaging/blend_source.h"
#include "platform/imaging/pixel_codec.h"

namespace imaging {

namespace {

// The part of the picture that lands inside both the rectangle and the target, in picture
// coordinates; empty when nothing does.
struct Clip {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

Clip ClipPicture(int pictureWidth, int pictureHeight, int x, int y, int width, int height, int targetWidth,
                 int targetHeight) {
  // 64-bit: x + width must not wrap whatever the caller passes.
  auto lo = [](std::int64_t a, std::int64_t b) { return static_cast<int>(std::max(a, b)); };
  auto hi = [](std::int64_t a, std::int64_t b, std::int64_t c) { return static_cast<int>(std::min({a, b, c})); };
  Clip c;
  // A picture hanging over the left edge loses its first -x columns. With x = -30, a picture and
  // rectangle 100 wide and a target 50 wide, x0 is 30 and x1 is min(100, 100, 80) = 80, so 50
  // columns land on target columns 0 to 49.
  c.x0 = lo(0, -std::int64_t{x});
  c.y0 = lo(0, -std::int64_t{y});
  c.x1 = hi(pictureWidth, width, std::int64_t{targetWidth} - x);
  c.y1 = hi(pictureHeight, height, std::int64_t{targetHeight} - y);
  return c;
}

// Source over, straight alpha on both sides, for a target that has alpha of its own.
void OverStraight(const std::uint8_t* s, std::uint8_t* d) {
  const unsigned sa = s[3], da = d[3];
  // A fully transparent target pixel has no colour worth mixing, so it takes the source's four
  // bytes, even when the source is transparent too.
  if (sa == 255 || da == 0) {
    std::copy(s, s + 4, d);
    return;
  }
  if (sa == 0) return;
  const unsigned weight = da * (255 - sa);                  // the target's share, × 255
  // Not zero here, since sa is at least 1, so the division below is defined. With sa = da = 128,
  // weight is 16256 and total 48896; colours 200 over 100 give 167, and the alpha becomes 192.
  const unsigned total = sa * 255 + weight;                 // the result's alpha, × 255
  for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * sa * 255 + d[c] * weight + total / 2) / total);
  d[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

// Source over an opaque target.
void OverOpaque(const std::uint8_t* s, std::uint8_t* d) {
  const unsigned a = s[3];
  // The two weights add up to 255, which keeps the sum within the 255 × 255 that DivideBy255
  // accepts. Alpha 64 with 200 over 100 gives 31900, hence 125.
  for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(detail::DivideBy255(a * s[c] + (255 - a) * d[c]));
  d[3] = 255;
}

}  // namespace

std::unique_ptr<Graphics> Graphics::FromHdc(gdi::DeviceContext* dc) {
  if (!dc) return nullptr;
  std::unique_ptr<Graphics> g(new (std::nothrow) Graphics);
  // The context is borrowed, so it must outlive the surface. The result is also null when memory
  // is lacking.
  if (g) g->dc_ = dc;
  return g;
}

std::unique_ptr<Graphics> Graphics::FromImage(Bitmap* target) {
  if (!target || !detail::IsDrawTarget(target->GetPixelFormat())) return nullptr;
  std::unique_ptr<Graphics> g(new (std::nothrow) Graphics);
  if (g) g->target_ = target;
  return g;
}

platform::Status Graphics::DrawImage(Bitmap* image, int x, int y) {
  // Tested here as well because the picture's size is read before the other overload can check the
  // pointer.
  if (!image) return InvalidParameter;
  return DrawImage(image, x, y, image->GetWidth(), image->GetHeight());
}

platform::Status Graphics::DrawImage(Bitmap* image, int x, int y, int width, int height) {
  // A bitmap drawn onto itself could read rows that this same draw has already changed. On a
  // device context target_ is null, so the comparison then excludes nothing.
  if (!image || image == target_) return InvalidParameter;
  if (image->locked_) return WrongState;
  // The status is kept instead of returned at once, because the step below must also follow a
  // failed draw.
  platform::Status status = dc_ ? DrawOnSection(image, x, y, width, height) : DrawOnBitmap(image, x, y, width, height);
  // Memory the picture does not own may change behind its back: keep no copy of it.
  if (!image->owned_) image->PixelsChanged();
  return status;
}

platform::Status Graphics::DrawOnSection(Bitmap* image, int x, int y, int width, int height) {
  // Looked up at each draw, so selecting another section between draws redirects the next one.
  gdi::DibSection* surface = dc_->Selected();
  if (!surface) return WrongState;
  const int bytesPerPixel = surface->BitCount() / 8;
  if (surface->BitCount() != 24 && surface->BitCount() != 32) return NotImplemented;
  const Clip clip = ClipPicture(image->GetWidth(), image->GetHeight(), x, y, width, height, surface->Width(),
                                surface->Height());
  if (clip.Empty()) return Ok;
  const BlendSource* source = nullptr;
  TRY(image->GetBlendSource(clip.x0, clip.y0, clip.x1, clip.y1, &source));
  for (int row = clip.y0; row < clip.y1; ++row) {
    // Neither coordinate is negative after clipping: x = -30 comes with clip.x0 = 30, which is
    // surface column 0.
    std::uint8_t* dst = surface->Row(y + row) + static_cast<std::int64_t>(x + clip.x0) * bytesPerPixel;
    source->DrawRow(row, clip.x0, clip.x1, dst, bytesPerPixel);
  }
  return Ok;
}

platform::Status Graphics::DrawOnBitmap(Bitmap* image, int x, int y, int width, int height) {
  Bitmap* target = target_;
  if (target->locked_) return WrongState;
  const Clip clip = ClipPicture(image->GetWidth(), image->GetHeight(), x, y, width, height, target->GetWidth(),
                                target->GetHeight());
  if (clip.Empty()) return Ok;
  const PixelFormat targetFormat = target->GetPixelFormat();
  const int n = clip.x1 - clip.x0;
  std::vector<std::uint8_t> src, dst;
  try {
    // Both row buffers are allocated before the first write, so running out of memory leaves the
    // target untouched.
    src.resize(static_cast<size_t>(n) * 4);
    dst.resize(static_cast<size_t>(n) * 4);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  const bool targetHasAlpha = IsAlphaPixelFormat(targetFormat);
  for (int row = clip.y0; row < clip.y1; ++row) {
    detail::ReadBgra(image->GetPixelFormat(), image->Lookup(), image->Row(row), clip.x0, n, src.data());
    std::uint8_t* targetRow = target->Row(y + row);
    // The old pixels are needed for blending. For a premultiplied target this also divides the
    // colours by alpha, as OverStraight expects straight ones; WriteBgra converts them back.
    detail::ReadBgra(targetFormat, target->Lookup(), targetRow, x + clip.x0, n, dst.data());
    for (int i = 0; i < n; ++i) {
      if (targetHasAlpha) OverStraight(&src[static_cast<size_t>(i) * 4], &dst[static_cast<size_t>(i) * 4]);
      else OverOpaque(&src[static_cast<size_t>(i) * 4], &dst[static_cast<size_t>(i) * 4]);
    }
    detail::WriteBgra(targetFormat, dst.data(), n, targetRow, x + clip.x0);
  }
  // Whatever was prepared from the target's old pixels is now stale. The earlier returns skip this
  // because they have written nothing.
  target->PixelsChanged();
  return Ok;
}

}  // namespace imaging
