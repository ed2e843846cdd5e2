/*
 * Fills in headers for uncompressed pictures and splits packed DIBs into pointers and dimensions.
 * ParsePackedDib checks the header first, then uses ColorTableEntries to find where the rows
 * begin. Its results point into the caller's memory, which must outlive them.
 */
#include "platform/gdi/bitmap_info.h"

#include <cstdlib>

namespace gdi {

BitmapInfoHeader MakeHeader(int width, int height, int bitCount) {
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<std::uint16_t>(bitCount);
  // A top-down picture has a negative height, but its size must be positive. 5 x -2 at 24 bits has
  // a 16-byte stride and so 32 bytes.
  h.biSizeImage = static_cast<std::uint32_t>(DibStride(width, bitCount) * std::llabs(height));
  return h;
}

int ColorTableEntries(const BitmapInfoHeader& header) {
  if (header.biCompression == BI_BITFIELDS) return 3;
  if (header.biBitCount <= 8) {
    int max = 1 << header.biBitCount;
    // At 4 bits, a biClrUsed of 0 or 17 gives the full 16 entries, and 10 gives 10.
    return header.biClrUsed == 0 || header.biClrUsed > static_cast<std::uint32_t>(max)
               ? max
               : static_cast<int>(header.biClrUsed);
  }
  return 0;
}

bool ParsePackedDib(const BitmapInfoHeader* header, const void* bits, PackedDib* out) {
  if (!header || header->biSize < 40) return false;
  switch (header->biBitCount) {
    case 1: case 4: case 8: case 24:
      if (header->biCompression != BI_RGB) return false;
      break;
    case 16: case 32:
      if (header->biCompression != BI_RGB && header->biCompression != BI_BITFIELDS) return false;
      break;
    default:
      return false;
  }
  // INT32_MIN has no positive counterpart, so std::abs below could not represent it. `out` is
  // untouched on every refusal.
  if (header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN) return false;
  out->header = header;
  out->colorCount = ColorTableEntries(*header);
  out->colors = reinterpret_cast<const RgbQuad*>(reinterpret_cast<const std::uint8_t*>(header) + header->biSize);
  out->bits = bits ? static_cast<const std::uint8_t*>(bits)
                   : reinterpret_cast<const std::uint8_t*>(out->colors + out->colorCount);
  out->width = header->biWidth;
  out->height = std::abs(header->biHeight);
  out->topDown = header->biHeight < 0;
  out->stride = DibStride(header->biWidth, header->biBitCount);
  return true;
}

}  // namespace gdi
