// Pixel formats of decoded and wrapped bitmaps: a 32-bit value whose flags the overlay loader
// branches on (indexed, GDI-compatible, alpha) and whose bits 8 to 15 give the bits per pixel.
#pragma once

#include <cstdint>

namespace imaging {

using PixelFormat = std::uint32_t;

inline constexpr PixelFormat PixelFormatIndexed = 0x00010000;    // pixels are palette indices
inline constexpr PixelFormat PixelFormatGDI = 0x00020000;        // a DIB of the same depth holds it as is
inline constexpr PixelFormat PixelFormatAlpha = 0x00040000;      // has an alpha channel
inline constexpr PixelFormat PixelFormatPAlpha = 0x00080000;     // colours premultiplied by alpha
inline constexpr PixelFormat PixelFormatExtended = 0x00100000;   // 16 bits per channel
inline constexpr PixelFormat PixelFormatCanonical = 0x00200000;
inline constexpr PixelFormat PixelFormatUndefined = 0;

// Layouts in memory, one row after the other, little-endian:
inline constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;    // 8 pixels a byte, leftmost in bit 7
inline constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;    // 2 pixels a byte, leftmost high
inline constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;    // one index a byte
inline constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004; // 16-bit level, 0..65535
inline constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;    // 0RRRRRGG GGGBBBBB
inline constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;    // RRRRRGGG GGGBBBBB
inline constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;  // ARRRRRGG GGGBBBBB
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;       // bytes B, G, R
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;       // bytes B, G, R, unused
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;      // bytes B, G, R, A; straight alpha
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;     // bytes B, G, R, A; premultiplied
inline constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;       // 16-bit B, G, R, full range 0..65535
inline constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;      // 16-bit B, G, R, A; straight alpha
inline constexpr PixelFormat PixelFormat64bppPARGB = 0x001C400E;     // 16-bit B, G, R, A; premultiplied

constexpr int GetPixelFormatSize(PixelFormat format) { return static_cast<int>((format >> 8) & 0xFF); }
constexpr bool IsIndexedPixelFormat(PixelFormat format) { return (format & PixelFormatIndexed) != 0; }
constexpr bool IsAlphaPixelFormat(PixelFormat format) { return (format & PixelFormatAlpha) != 0; }

// One of the formats above.
bool IsKnownPixelFormat(PixelFormat format);

// "PixelFormat24bppRGB" and so on, for messages and test output; "unknown" otherwise.
const char* PixelFormatName(PixelFormat format);

}  // namespace imaging
