/*
 * Turns a run of pixels from one DIB row into blue, green and red bytes. ConvertRow branches on
 * the bit count: up to 8 bits go through a colour table, 16 and 32 bits are split by three masks,
 * and 24 bits are copied across. Masked pixels pass through one Channel per colour, set up once
 * per row. No row width is passed in, so x0 and count must already lie within the row.
 */
#include "platform/gdi/pixel_rows.h"

#include <bit>
#include <cstring>

namespace gdi {

namespace {

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  std::uint8_t Extract(std::uint32_t v) const {
    // A zero mask leaves bits at 0, and the widening loop below would then never end.
    if (!mask) return 0;
    std::uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(c >> (bits - 8));
    // Widen by repeating the channel's bits, so that full scale maps to 255.
    std::uint32_t wide = 0;
    // Each pass lays another copy of the channel lower down. A 5-bit 31 gives 31 << 3 = 248, then
    // 31 >> 2 = 7, together 255.
    for (int pos = 8; pos > 0;) {
      pos -= bits;
      wide |= pos >= 0 ? c << pos : c >> -pos;
    }
    return static_cast<std::uint8_t>(wide);
  }
};

Channel MakeChannel(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask) {
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
  }
  return c;
}

void PutPixel(std::uint8_t* dst, int dstBytes, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  dst[0] = b;
  dst[1] = g;
  dst[2] = r;
  if (dstBytes == 4) dst[3] = 0;
}

}  // namespace

void ConvertRow(const RowFormat& f, const std::uint8_t* row, int x0, int count, std::uint8_t* dst, int dstBytes) {
  switch (f.bitCount) {
    case 1: case 4: case 8: {
      const int bits = f.bitCount;
      const int perByte = 8 / bits;
      const int valueMask = (1 << bits) - 1;
      for (int i = 0; i < count; ++i, dst += dstBytes) {
        int x = x0 + i;
        // The leftmost pixel sits in the highest bits. At 4 bits a pixel, x = 5 reads byte 2 with
        // shift 0, its low half.
        int shift = (perByte - 1 - x % perByte) * bits;
        int index = (row[x / perByte] >> shift) & valueMask;
        if (index < f.colorCount && f.colors) {
          const RgbQuad& q = f.colors[index];
          PutPixel(dst, dstBytes, q.rgbBlue, q.rgbGreen, q.rgbRed);
        } else {
          PutPixel(dst, dstBytes, 0, 0, 0);
        }
      }
      return;
    }
    case 16: case 32: {
      std::uint32_t masks[3];
      if (f.compression == BI_BITFIELDS && f.colors) {
        std::memcpy(masks, f.colors, sizeof masks);
      } else if (f.bitCount == 16) {
        masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
      } else {
        masks[0] = 0xFF0000; masks[1] = 0x00FF00; masks[2] = 0x0000FF;
      }
      // With these masks the bytes already lie in blue, green, red order, so no channel has to be
      // extracted.
      if (f.bitCount == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
        const std::uint8_t* s = row + x0 * 4;
        for (int i = 0; i < count; ++i, s += 4, dst += dstBytes) PutPixel(dst, dstBytes, s[0], s[1], s[2]);
        return;
      }
      const Channel r = MakeChannel(masks[0]), g = MakeChannel(masks[1]), b = MakeChannel(masks[2]);
      const int bytes = f.bitCount / 8;
      for (int i = 0; i < count; ++i, dst += dstBytes) {
        const std::uint8_t* s = row + (x0 + i) * bytes;
        std::uint32_t v = bytes == 2 ? static_cast<std::uint32_t>(s[0] | s[1] << 8)
                                     : static_cast<std::uint32_t>(s[0] | s[1] << 8 | s[2] << 16) |
                                           static_cast<std::uint32_t>(s[3]) << 24;
        PutPixel(dst, dstBytes, b.Extract(v), g.Extract(v), r.Extract(v));
      }
      return;
    }
    case 24: {
      const std::uint8_t* s = row + x0 * 3;
      if (dstBytes == 3) {
        std::memcpy(dst, s, static_cast<size_t>(count) * 3);
        return;
      }
      for (int i = 0; i < count; ++i, s += 3, dst += dstBytes) PutPixel(dst, dstBytes, s[0], s[1], s[2]);
      return;
    }
    default:
      std::memset(dst, 0, static_cast<size_t>(count) * static_cast<size_t>(dstBytes));
  }
}

}  // namespace gdi
