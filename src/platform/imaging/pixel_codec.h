// Reading the rows of every pixel format as straight-alpha B, G, R, A bytes, and writing such
// bytes into the formats that can be drawn into. Internal to the imaging services.
#pragma once

#include <array>
#include <cstdint>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/pixel_format.h"

namespace imaging::detail {

// Pixels [x0, x0 + count) of `row` into `bgra` (4 bytes a pixel). Indexed formats look their
// indices up in `lookup`; 16-bit channels are rounded to 8 bits; premultiplied colours are
// divided by their alpha.
void ReadBgra(PixelFormat format, const std::array<ARGB, 256>& lookup, const std::uint8_t* row, int x0, int count,
              std::uint8_t* bgra);

// The formats that pictures can be drawn into: 24bppRGB, 32bppRGB (the fourth byte set to
// 255), 32bppARGB and 32bppPARGB.
bool IsDrawTarget(PixelFormat format);

// Writes `count` straight B, G, R, A pixels into `row` from pixel x0 on, in a draw target's
// format.
void WriteBgra(PixelFormat format, const std::uint8_t* bgra, int count, std::uint8_t* row, int x0);

// Bytes of one row of `width` pixels, rounded up to 4 as DIB rows are.
constexpr std::int64_t RowBytes(std::int64_t width, PixelFormat format) {
  return ((width * GetPixelFormatSize(format) + 31) / 32) * 4;
}

// (v + 127) / 255 for v in [0, 255 × 255], without a division.
constexpr unsigned DivideBy255(unsigned v) {
  unsigned t = v + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace imaging::detail
