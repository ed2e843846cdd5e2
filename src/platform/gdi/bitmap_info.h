// Device-independent bitmaps: the 40-byte header, colour tables, row strides and packed DIBs
// (header, colour table, rows in one block), as the decoders deliver frames and the
// compressors take them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gdi {

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

// Little-endian in memory and in files, as on the machines this program runs on.
struct BitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: rows stored bottom-up; negative: top-down
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = BI_RGB;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
  std::uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
static_assert(sizeof(RgbQuad) == 4);

// 0x00BBGGRR, as pixel reads return colours and pens take them.
using COLORREF = std::uint32_t;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}

// Bytes of one stored row: width × bits rounded up to a multiple of 4 bytes,
// ((width × bits + 31) >> 3) & ~3. 64-bit so that absurd sizes cannot wrap.
constexpr std::int64_t DibStride(std::int64_t width, int bitCount) {
  return ((width * bitCount + 31) >> 3) & ~std::int64_t{3};
}

// The 40-byte header of an uncompressed picture of the given size and depth.
BitmapInfoHeader MakeHeader(int width, int height, int bitCount);

// Entries of the colour table that follows the header (BI_BITFIELDS: the three masks, as 3).
int ColorTableEntries(const BitmapInfoHeader& header);

// A packed DIB taken apart. Valid only for the uncompressed depths 1, 4, 8, 16, 24 and 32.
struct PackedDib {
  const BitmapInfoHeader* header = nullptr;
  const RgbQuad* colors = nullptr;   // colour table, or the three masks of BI_BITFIELDS
  int colorCount = 0;
  const std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;                    // always positive
  bool topDown = false;
  std::int64_t stride = 0;

  // Row y of the picture counted from the top.
  const std::uint8_t* Row(int y) const { return bits + (topDown ? y : height - 1 - y) * stride; }
};

// Takes apart a packed DIB whose rows follow the header and colour table (bits == nullptr) or
// lie at `bits`. False for a compressed or unsupported header.
bool ParsePackedDib(const BitmapInfoHeader* header, const void* bits, PackedDib* out);

}  // namespace gdi
