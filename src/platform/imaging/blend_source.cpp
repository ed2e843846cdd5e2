#include "platform/imaging/blend_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/imaging/pixel_codec.h"

namespace imaging {

namespace {

// Runs of opaque or transparent pixels shorter than this are blended with their neighbours:
// the blend gives the same bytes for alpha 0 and 255, and a long blended stretch is cheaper
// than many short copies.
constexpr int kMinRun = 16;

// (a·L + (255 − a)·S + 127) / 255 for every byte. All sums stay below 65536, so 16-bit lanes
// hold them and the compiler vectorises the loop.
void BlendBytes(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src,
                const std::uint8_t* __restrict alpha, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    std::uint16_t a = alpha[i];
    std::uint16_t t = static_cast<std::uint16_t>(a * src[i] + (255 - a) * dst[i] + 128);
    dst[i] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
  }
}

void BlendPixels4(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, int n) {
  for (int i = 0; i < n; ++i, dst += 4, src += 3, alpha += 3) {
    for (int c = 0; c < 3; ++c) {
      unsigned a = alpha[c];
      dst[c] = static_cast<std::uint8_t>(detail::DivideBy255(a * src[c] + (255 - a) * dst[c]));
    }
  }
}

void CopyPixels4(std::uint8_t* dst, const std::uint8_t* src, int n) {
  for (int i = 0; i < n; ++i, dst += 4, src += 3) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

}  // namespace

std::unique_ptr<BlendSource> BlendSource::Build(const Bitmap& bitmap, int x0, int y0, int x1, int y1) {
  std::unique_ptr<BlendSource> s(new (std::nothrow) BlendSource);
  if (!s) return nullptr;
  // An empty part has neither columns nor rows.
  const bool empty = x1 <= x0 || y1 <= y0;
  const int width = empty ? 0 : x1 - x0, height = empty ? 0 : y1 - y0;
  s->x0_ = x0;
  s->y0_ = y0;
  s->width_ = width;
  s->height_ = height;
  s->rowBytes_ = static_cast<size_t>(width) * 3;
  try {
    const size_t total = s->rowBytes_ * static_cast<size_t>(height);
    s->bgr_.resize(total);
    s->alpha3_.resize(total);
    s->rowSpans_.reserve(static_cast<size_t>(height) + 1);
    std::vector<std::uint8_t> bgra(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
      detail::ReadBgra(bitmap.GetPixelFormat(), bitmap.Lookup(), bitmap.Row(y0 + y), x0, width, bgra.data());
      std::uint8_t* colors = s->bgr_.data() + static_cast<size_t>(y) * s->rowBytes_;
      std::uint8_t* alphas = s->alpha3_.data() + static_cast<size_t>(y) * s->rowBytes_;
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = &bgra[static_cast<size_t>(x) * 4];
        std::memcpy(colors + 3 * x, p, 3);
        std::memset(alphas + 3 * x, p[3], 3);
      }

      // Split the row into runs of alpha 0, alpha 255 and the rest; long opaque runs are
      // copied, long transparent runs skipped, everything else joins a blended span.
      s->rowSpans_.push_back(static_cast<std::uint32_t>(s->spans_.size()));
      int blendStart = -1;
      auto closeBlend = [&](int end) {
        if (blendStart >= 0 && blendStart < end) s->spans_.push_back({blendStart, end, SpanKind::Blend});
        blendStart = -1;
      };
      for (int x = 0; x < width;) {
        const std::uint8_t a = bgra[static_cast<size_t>(x) * 4 + 3];
        int end = x + 1;
        if (a == 0 || a == 255) {
          while (end < width && bgra[static_cast<size_t>(end) * 4 + 3] == a) ++end;
        }
        if ((a == 0 || a == 255) && end - x >= kMinRun) {
          closeBlend(x);
          if (a == 255) s->spans_.push_back({x, end, SpanKind::Copy});
        } else if (blendStart < 0) {
          blendStart = x;
        }
        x = end;
      }
      closeBlend(width);
    }
    s->rowSpans_.push_back(static_cast<std::uint32_t>(s->spans_.size()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return s;
}

void BlendSource::DrawRow(int y, int x0, int x1, std::uint8_t* dst, int bytesPerPixel) const {
  // From here on in the part's own coordinates, as its spans are.
  y -= y0_;
  x0 -= x0_;
  x1 -= x0_;
  const std::uint8_t* colors = Colors(y);
  const std::uint8_t* alphas = Alphas(y);
  for (std::uint32_t i = rowSpans_[static_cast<size_t>(y)]; i < rowSpans_[static_cast<size_t>(y) + 1]; ++i) {
    const Span& span = spans_[i];
    const int from = std::max(span.x0, x0), to = std::min(span.x1, x1);
    if (from >= to) continue;
    std::uint8_t* d = dst + static_cast<size_t>(from - x0) * static_cast<size_t>(bytesPerPixel);
    const size_t at = static_cast<size_t>(from) * 3;
    const int n = to - from;
    if (bytesPerPixel == 3) {
      if (span.kind == SpanKind::Copy) std::memcpy(d, colors + at, static_cast<size_t>(n) * 3);
      else BlendBytes(d, colors + at, alphas + at, static_cast<size_t>(n) * 3);
    } else {
      if (span.kind == SpanKind::Copy) CopyPixels4(d, colors + at, n);
      else BlendPixels4(d, colors + at, alphas + at, n);
    }
  }
}

}  // namespace imaging
