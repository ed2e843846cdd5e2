/*
 * Converts spans of bitmap rows from many memory layouts to 8-bit straight-alpha B, G, R, A, and
 * writes such pixels back into the few layouts that can be drawn into. ReadBgra and WriteBgra pick
 * the layout by a switch and then walk the span pixel by pixel. No state is kept between calls.
 * The buffers are the caller's and must be large enough for the span, since neither function
 * checks bounds.
 */
#include "platform/imaging/pixel_codec.h"

#include <algorithm>
#include <cstring>

namespace imaging::detail {

namespace {

// Built byte by byte, low byte first, so neither the row's alignment nor the machine's byte order
// matters.
std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A 16-bit level to 8 bits, rounded: (v + 128) / 257 equals round(v × 255 / 65535).
std::uint8_t To8(unsigned v) { return static_cast<std::uint8_t>((v + 128) / 257); }

// Widens a 5- or 6-bit channel to 8 bits by repeating its top bits, so that full scale gives 255.
std::uint8_t Widen(unsigned c, int bits) {
  // For example, the 5-bit value 16 becomes 128 | 4 = 132, and 31 becomes 248 | 7 = 255; a plain
  // shift would stop at 248 and dim white.
  unsigned wide = c << (8 - bits);
  return static_cast<std::uint8_t>(wide | wide >> bits);
}

// Divides the alpha back out, rounding to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
// 128. Alpha 0 holds no colour to recover and would divide by zero, so it gives 0. A colour
// greater than its alpha is capped at 255, where the cast alone would wrap it.
std::uint8_t Unpremultiply8(unsigned c, unsigned a) {
  if (a == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
}

// The same rule on the 16-bit scale, capped at 65535.
unsigned Unpremultiply16(unsigned c, unsigned a) {
  if (a == 0) return 0;
  std::uint64_t v = (static_cast<std::uint64_t>(c) * 65535 + a / 2) / a;
  return static_cast<unsigned>(std::min<std::uint64_t>(65535, v));
}

// The lookup value has alpha in its top byte and blue in its lowest, so storing from the low end
// up gives B, G, R, A on any machine.
void PutArgb(std::uint8_t* out, ARGB c) {
  out[0] = static_cast<std::uint8_t>(c);
  out[1] = static_cast<std::uint8_t>(c >> 8);
  out[2] = static_cast<std::uint8_t>(c >> 16);
  out[3] = static_cast<std::uint8_t>(c >> 24);
}

}  // namespace

void ReadBgra(PixelFormat format, const std::array<ARGB, 256>& lookup, const std::uint8_t* row, int x0, int count,
              std::uint8_t* out) {
  switch (format) {
    case PixelFormat1bppIndexed:
      for (int i = 0; i < count; ++i, out += 4) {
        int x = x0 + i;
        // Each pixel finds its own byte, so x0 need not sit on a byte boundary: x = 10 reads byte
        // 1 and shifts it right by 5.
        PutArgb(out, lookup[(row[x >> 3] >> (7 - (x & 7))) & 1]);
      }
      return;
    case PixelFormat4bppIndexed:
      for (int i = 0; i < count; ++i, out += 4) {
        int x = x0 + i;
        PutArgb(out, lookup[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]);
      }
      return;
    case PixelFormat8bppIndexed:
      // An index byte is at most 255, so it stays within the 256 entries of the table without a
      // check.
      for (int i = 0; i < count; ++i, out += 4) PutArgb(out, lookup[row[x0 + i]]);
      return;
    case PixelFormat16bppGrayScale:
      for (int i = 0; i < count; ++i, out += 4) {
        std::uint8_t g = To8(Load16(row + 2 * (x0 + i)));
        out[0] = out[1] = out[2] = g;
        out[3] = 255;
      }
      return;
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555:
      for (int i = 0; i < count; ++i, out += 4) {
        unsigned v = Load16(row + 2 * (x0 + i));
        out[0] = Widen(v & 31, 5);
        out[1] = Widen((v >> 5) & 31, 5);
        out[2] = Widen((v >> 10) & 31, 5);
        // The top bit counts as alpha in ARGB1555 alone; RGB555 is opaque whatever that bit holds.
        out[3] = format == PixelFormat16bppRGB555 || (v & 0x8000) ? 255 : 0;
      }
      return;
    case PixelFormat16bppRGB565:
      for (int i = 0; i < count; ++i, out += 4) {
        unsigned v = Load16(row + 2 * (x0 + i));
        out[0] = Widen(v & 31, 5);
        out[1] = Widen((v >> 5) & 63, 6);
        out[2] = Widen((v >> 11) & 31, 5);
        out[3] = 255;
      }
      return;
    case PixelFormat24bppRGB: {
      const std::uint8_t* s = row + 3 * x0;
      for (int i = 0; i < count; ++i, s += 3, out += 4) {
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
        out[3] = 255;
      }
      return;
    }
    case PixelFormat32bppRGB: {
      const std::uint8_t* s = row + 4 * x0;
      for (int i = 0; i < count; ++i, s += 4, out += 4) {
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
        out[3] = 255;
      }
      return;
    }
    case PixelFormat32bppARGB:
      // This layout is already the output layout, so the bytes are copied unchanged.
      std::memcpy(out, row + 4 * x0, static_cast<size_t>(count) * 4);
      return;
    case PixelFormat32bppPARGB: {
      const std::uint8_t* s = row + 4 * x0;
      for (int i = 0; i < count; ++i, s += 4, out += 4) {
        unsigned a = s[3];
        out[0] = Unpremultiply8(s[0], a);
        out[1] = Unpremultiply8(s[1], a);
        out[2] = Unpremultiply8(s[2], a);
        out[3] = static_cast<std::uint8_t>(a);
      }
      return;
    }
    case PixelFormat48bppRGB: {
      const std::uint8_t* s = row + 6 * x0;
      for (int i = 0; i < count; ++i, s += 6, out += 4) {
        out[0] = To8(Load16(s));
        out[1] = To8(Load16(s + 2));
        out[2] = To8(Load16(s + 4));
        out[3] = 255;
      }
      return;
    }
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB: {
      const bool premultiplied = format == PixelFormat64bppPARGB;
      const std::uint8_t* s = row + 8 * x0;
      for (int i = 0; i < count; ++i, s += 8, out += 4) {
        unsigned a = Load16(s + 6);
        for (int c = 0; c < 3; ++c) {
          unsigned v = Load16(s + 2 * c);
          // Alpha is divided out before the reduction to 8 bits, to keep dark, faint pixels: v =
          // 100 with a = 200 gives 32768 and then 128, whereas reducing first would turn v into 0.
          out[c] = To8(premultiplied ? Unpremultiply16(v, a) : v);
        }
        out[3] = To8(a);
      }
      return;
    }
    default:
      // An unhandled format yields transparent black, so the output is filled in this case too.
      std::memset(out, 0, static_cast<size_t>(count) * 4);
  }
}

bool IsDrawTarget(PixelFormat format) {
  return format == PixelFormat24bppRGB || format == PixelFormat32bppRGB || format == PixelFormat32bppARGB ||
         format == PixelFormat32bppPARGB;
}

void WriteBgra(PixelFormat format, const std::uint8_t* in, int count, std::uint8_t* row, int x0) {
  switch (format) {
    case PixelFormat24bppRGB: {
      std::uint8_t* d = row + 3 * x0;
      for (int i = 0; i < count; ++i, in += 4, d += 3) {
        // The input's alpha is dropped, not applied, so any blending has to be done before the
        // pixels get here.
        d[0] = in[0];
        d[1] = in[1];
        d[2] = in[2];
      }
      return;
    }
    case PixelFormat32bppRGB: {
      std::uint8_t* d = row + 4 * x0;
      for (int i = 0; i < count; ++i, in += 4, d += 4) {
        d[0] = in[0];
        d[1] = in[1];
        d[2] = in[2];
        d[3] = 255;
      }
      return;
    }
    case PixelFormat32bppARGB:
      std::memcpy(row + 4 * x0, in, static_cast<size_t>(count) * 4);
      return;
    case PixelFormat32bppPARGB: {
      std::uint8_t* d = row + 4 * x0;
      for (int i = 0; i < count; ++i, in += 4, d += 4) {
        unsigned a = in[3];
        // Both factors are at most 255, which keeps the product in the range DivideBy255 accepts:
        // 200 at alpha 128 is 25600 and gives 100.
        d[0] = static_cast<std::uint8_t>(DivideBy255(in[0] * a));
        d[1] = static_cast<std::uint8_t>(DivideBy255(in[1] * a));
        d[2] = static_cast<std::uint8_t>(DivideBy255(in[2] * a));
        d[3] = static_cast<std::uint8_t>(a);
      }
      return;
    }
    default:
      // Formats that IsDrawTarget refuses leave the row untouched, and the caller is not told.
      return;
  }
}

}  // namespace imaging::detail
