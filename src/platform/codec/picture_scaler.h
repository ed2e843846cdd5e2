// Scaling a picture with its alpha: swscale's Lanczos filter on 4-byte B, G, R, A pixels, as
// ffmpeg's `scale=W:H:flags=lanczos` does it on BGRA. Used once per mix, before the first frame.
#pragma once

#include <cstdint>

namespace codec {

// Scales `src` (srcWidth × srcHeight pixels, rows `srcStride` bytes apart, top row first) into
// `dst` (dstWidth × dstHeight, rows `dstStride` bytes apart). Colour and alpha are scaled alike
// (straight alpha, as ffmpeg scales it). False when a size is refused or memory is lacking.
bool ScaleBgraLanczos(const std::uint8_t* src, int srcWidth, int srcHeight, std::int64_t srcStride, std::uint8_t* dst,
                      int dstWidth, int dstHeight, std::int64_t dstStride);

}  // namespace codec
