// DIB sections: pixel memory described by a bitmap header, with a colour table for depths up
// to 8 bits, that device contexts draw into and that callers read and write directly.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/bitmap_info.h"

namespace gdi {

class DibSection {
 public:
  // Largest pixel memory a section may have: frames and pictures stay far below it, and a
  // header read from a hostile file must not make us reserve gigabytes.
  static constexpr std::int64_t kMaxImageBytes = std::int64_t{1} << 30;

  // A new section with zeroed pixels (CreateDIBSection). Depths 1, 4, 8, 16, 24 and 32,
  // uncompressed; depths up to 8 get a colour table of 256 entries, zero unless `colors`
  // gives the first `colorCount`. Null when the header is unusable or memory is lacking.
  static std::unique_ptr<DibSection> Create(const BitmapInfoHeader& header, const RgbQuad* colors = nullptr,
                                            int colorCount = 0);

  // A section over pixel memory that the caller owns and keeps alive for as long as the
  // section is used (a frame buffer that lives for a whole mix, say).
  static std::unique_ptr<DibSection> Wrap(const BitmapInfoHeader& header, std::uint8_t* bits);

  ~DibSection();
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  const BitmapInfoHeader& Header() const { return header_; }
  int Width() const { return header_.biWidth; }
  int Height() const { return height_; }  // always positive
  int BitCount() const { return header_.biBitCount; }
  bool TopDown() const { return header_.biHeight < 0; }
  std::int64_t Stride() const { return stride_; }
  std::int64_t ImageSize() const { return stride_ * height_; }

  std::uint8_t* Bits() { return bits_; }
  const std::uint8_t* Bits() const { return bits_; }

  // Row y of the picture counted from the top, whatever the storage order.
  std::uint8_t* Row(int y) { return bits_ + (TopDown() ? y : height_ - 1 - y) * stride_; }
  const std::uint8_t* Row(int y) const { return bits_ + (TopDown() ? y : height_ - 1 - y) * stride_; }

  // The colour table (256 entries) of a section of 8 bits or less; null otherwise.
  RgbQuad* ColorTable() { return colorTable_.get(); }
  const RgbQuad* ColorTable() const { return colorTable_.get(); }

  // SetDIBColorTable: writes entries [start, start + count) clipped to the table; returns
  // how many were written (0 for a section without a table).
  int SetColorTable(int start, int count, const RgbQuad* entries);

 private:
  DibSection() = default;
  // A section of the header's size and depth without pixel memory; null when unusable.
  static std::unique_ptr<DibSection> Describe(const BitmapInfoHeader& header);

  BitmapInfoHeader header_;
  int height_ = 0;
  std::int64_t stride_ = 0;
  std::uint8_t* bits_ = nullptr;
  bool ownsBits_ = false;
  std::unique_ptr<RgbQuad[]> colorTable_;
};

// GetDIBits: copies `lines` scan lines starting at scan line `startScan` (counted from the
// bottom of the picture) out of a 24- or 32-bit section into `bits`, in the layout that
// `header` asks for (24 or 32 bits, BI_RGB; positive height bottom-up, negative top-down).
// Returns the number of lines copied, 0 on a request it cannot serve.
int GetDIBits(const DibSection& section, int startScan, int lines, void* bits, const BitmapInfoHeader& header);

}  // namespace gdi
