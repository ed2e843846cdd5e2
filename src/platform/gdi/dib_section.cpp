/*
 * Creates pixel memory described by a bitmap header, or lays a section over the caller's memory,
 * and copies scan lines out of it. Create and Wrap both go through Describe, which checks the
 * header and works out height, stride and size before any pixels are attached. ownsBits_ records
 * which of the two supplied the memory, and the destructor frees it only for Create.
 */
#include "platform/gdi/dib_section.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/failpoints.h"

namespace gdi {

namespace {

bool UsableHeader(const BitmapInfoHeader& h) {
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 24:
      if (h.biCompression != BI_RGB) return false;
      break;
    case 16: case 32:
      if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
      break;
    default:
      return false;
  }
  std::int64_t size = DibStride(h.biWidth, h.biBitCount) * std::llabs(h.biHeight);
  // The limit itself is allowed: 16384 x 16384 at 32 bits is exactly 1 GiB and passes.
  return size > 0 && size <= DibSection::kMaxImageBytes;
}

}  // namespace

std::unique_ptr<DibSection> DibSection::Describe(const BitmapInfoHeader& header) {
  if (platform::Fails(platform::Failpoint::CreateDibSection) || !UsableHeader(header)) return nullptr;
  std::unique_ptr<DibSection> s(new DibSection);
  s->header_ = header;
  // Only the 40-byte header is stored, so a larger biSize from the caller would no longer be true
  // of it.
  s->header_.biSize = 40;
  s->height_ = std::abs(header.biHeight);
  s->stride_ = DibStride(header.biWidth, header.biBitCount);
  // ImageSize multiplies stride_ by height_, so both must be set first. The caller's own
  // biSizeImage is ignored.
  s->header_.biSizeImage = static_cast<std::uint32_t>(s->ImageSize());
  return s;
}

std::unique_ptr<DibSection> DibSection::Create(const BitmapInfoHeader& header, const RgbQuad* colors,
                                               int colorCount) {
  std::unique_ptr<DibSection> s = Describe(header);
  if (!s) return nullptr;
  // calloc: fresh zero pages, touched only where the caller writes.
  s->bits_ = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(s->ImageSize()), 1));
  if (!s->bits_) return nullptr;
  s->ownsBits_ = true;
  if (header.biBitCount <= 8) {
    // The table has 256 entries even at 1 or 4 bits; SetColorTable and DeviceContext::GetPixel
    // count on that length.
    s->colorTable_.reset(new RgbQuad[256]());
    if (colors && colorCount > 0) s->SetColorTable(0, colorCount, colors);
  }
  return s;
}

std::unique_ptr<DibSection> DibSection::Wrap(const BitmapInfoHeader& header, std::uint8_t* bits) {
  // Depths up to 8 bits are refused because a wrapped section gets no colour table.
  if (!bits || header.biBitCount <= 8) return nullptr;
  std::unique_ptr<DibSection> s = Describe(header);
  if (s) s->bits_ = bits;
  return s;
}

DibSection::~DibSection() {
  if (ownsBits_) std::free(bits_);
}

int DibSection::SetColorTable(int start, int count, const RgbQuad* entries) {
  if (!colorTable_ || !entries || start < 0 || start >= 256 || count <= 0) return 0;
  // Entries past the table's end are dropped: start 250 with count 10 writes 6.
  int n = std::min(count, 256 - start);
  std::memcpy(colorTable_.get() + start, entries, sizeof(RgbQuad) * static_cast<size_t>(n));
  return n;
}

int GetDIBits(const DibSection& section, int startScan, int lines, void* bits, const BitmapInfoHeader& header) {
  const int srcBytes = section.BitCount() / 8;
  const int dstBytes = header.biBitCount / 8;
  if (!bits || (srcBytes != 3 && srcBytes != 4) || (dstBytes != 3 && dstBytes != 4) ||
      header.biCompression != BI_RGB || header.biWidth != section.Width() ||
      std::abs(header.biHeight) != section.Height() || startScan < 0 || lines <= 0)
    return 0;
  lines = std::min(lines, section.Height() - startScan);
  if (lines <= 0) return 0;
  const int width = section.Width();
  const int height = section.Height();
  const std::int64_t dstStride = DibStride(width, header.biBitCount);
  auto* out = static_cast<std::uint8_t*>(bits);
  const bool dstTopDown = header.biHeight < 0;
  // Scan line k counts from the bottom; the destination holds lines [startScan, startScan + lines).
  for (int k = startScan; k < startScan + lines; ++k) {
    const std::uint8_t* src = section.Row(height - 1 - k);
    int dstIndex = dstTopDown ? (lines - 1 - (k - startScan)) : (k - startScan);
    std::uint8_t* dst = out + dstIndex * dstStride;
    if (dst == src) continue;  // the section is a view onto this very buffer
    if (srcBytes == dstBytes) {
      // memmove, because `bits` may overlap the section's own memory. Only pixel bytes are copied,
      // so row padding in the destination keeps its contents.
      std::memmove(dst, src, static_cast<size_t>(width) * static_cast<size_t>(srcBytes));
    } else {
      for (int x = 0; x < width; ++x) {
        dst[x * dstBytes + 0] = src[x * srcBytes + 0];
        dst[x * dstBytes + 1] = src[x * srcBytes + 1];
        dst[x * dstBytes + 2] = src[x * srcBytes + 2];
        if (dstBytes == 4) dst[x * 4 + 3] = 0;
      }
    }
  }
  return lines;
}

}  // namespace gdi
