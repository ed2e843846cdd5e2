/*
 * Resizes a BGRA picture in three steps: its rows are copied into an aligned, padded buffer,
 * swscale scales that into a second such buffer, and the result is copied out row by row. swscale
 * never touches the caller's memory, so the caller's rows need no alignment or spare bytes.
 */
#include "platform/codec/picture_scaler.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/codec/ffmpeg_handles.h"
#include "platform/codec/picture_converter.h"

namespace codec {

namespace {

// Memory from av_mallocz has to go back through av_free, not delete.
struct AvFree {
  void operator()(std::uint8_t* p) const { av_free(p); }
};
using AvBytes = std::unique_ptr<std::uint8_t, AvFree>;

// Rows of `width` BGRA pixels, aligned as swscale's SIMD code likes them, with room after the
// last row for its reads and writes past the end.
AvBytes Rows(int width, int height, int* stride) {
  *stride = (width * 4 + 63) & ~63;
  // A width of 17 needs 68 bytes, so its stride is 128. The product is taken in size_t because it
  // can exceed an int.
  return AvBytes(static_cast<std::uint8_t*>(av_mallocz(static_cast<size_t>(*stride) * height + kPackedPadding)));
}

}  // namespace

bool ScaleBgraLanczos(const std::uint8_t* src, int srcWidth, int srcHeight, std::int64_t srcStride, std::uint8_t* dst,
                      int dstWidth, int dstHeight, std::int64_t dstStride) {
  if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
  ScalerPtr scaler = NewScaler(srcWidth, srcHeight, AV_PIX_FMT_BGRA, dstWidth, dstHeight, AV_PIX_FMT_BGRA, SWS_LANCZOS, 1);
  if (!scaler) return false;
  SwsContext* s = scaler.get();
  if (sws_init_context(s, nullptr, nullptr) < 0) return false;

  int inStride = 0, outStride = 0;
  AvBytes in = Rows(srcWidth, srcHeight, &inStride);
  AvBytes out = Rows(dstWidth, dstHeight, &outStride);
  if (!in || !out) return false;
  // The strides may differ, so only each row's pixels are copied.
  for (int y = 0; y < srcHeight; ++y)
    std::memcpy(in.get() + static_cast<std::int64_t>(y) * inStride, src + y * srcStride, static_cast<size_t>(srcWidth) * 4);
  const std::uint8_t* const inPlanes[4] = {in.get(), nullptr, nullptr, nullptr};
  const int inStrides[4] = {inStride, 0, 0, 0};
  std::uint8_t* const outPlanes[4] = {out.get(), nullptr, nullptr, nullptr};
  const int outStrides[4] = {outStride, 0, 0, 0};
  // sws_scale returns the number of rows written; on a shortfall `dst` is still untouched.
  if (sws_scale(s, inPlanes, inStrides, 0, srcHeight, outPlanes, outStrides) != dstHeight) return false;
  for (int y = 0; y < dstHeight; ++y)
    std::memcpy(dst + y * dstStride, out.get() + static_cast<std::int64_t>(y) * outStride, static_cast<size_t>(dstWidth) * 4);
  return true;
}

}  // namespace codec
