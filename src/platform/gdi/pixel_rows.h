// Turning one row of a DIB of any uncompressed depth into 24- or 32-bit blue-green-red pixels:
// the conversion behind drawing a DIB into a section and reading a pixel.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap_info.h"

namespace gdi {

struct RowFormat {
  int bitCount = 24;
  std::uint32_t compression = BI_RGB;
  const RgbQuad* colors = nullptr;  // colour table, or the three masks of BI_BITFIELDS
  int colorCount = 0;
};

// Converts pixels [x0, x0 + count) of `row` into `dst`, 3 or 4 bytes a pixel (the fourth 0).
void ConvertRow(const RowFormat& format, const std::uint8_t* row, int x0, int count, std::uint8_t* dst,
                int dstBytes);

}  // namespace gdi
