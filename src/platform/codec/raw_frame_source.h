// Uncompressed samples (BI_RGB 1, 4, 8, 16, 24 and 32 bits, BI_BITFIELDS 16 and 32 bits, rows
// top-down or bottom-up, and the depth-tagged RGB FourCCs that some writers use instead): no
// codec, one conversion into the output picture. Palettised pictures take the colour table in
// force at their sample: a stream may change its palette between frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/codec/frame_source.h"
#include "platform/codec/picture_converter.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/pixel_rows.h"

namespace codec {

class RawFrameSource : public FrameSource {
 public:
  // Whether a format block's compression names uncompressed pictures.
  static bool IsUncompressed(const gdi::BitmapInfoHeader& header);

  // Null when `format` (the stream's format block) is not an uncompressed layout we read.
  static std::unique_ptr<RawFrameSource> Create(const std::vector<std::uint8_t>& format);

  bool Decode(avi::Stream& stream, long sample, const OutputPicture& out) override;

 private:
  RawFrameSource() = default;
  void TakeColorTable(const std::vector<std::uint8_t>& format);
  // Brings the colour table to the one in force at `sample`; false when the format cannot be read.
  bool FollowPalette(avi::Stream& stream, long sample);

  gdi::BitmapInfoHeader header_;
  int width_ = 0, height_ = 0;
  bool topDown_ = false;
  std::int64_t stride_ = 0;
  // swscale's name for the layout, or AV_PIX_FMT_NONE for the ones converted row by row.
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  std::vector<gdi::RgbQuad> colors_;           // colour table or the three bit-field masks
  std::array<std::uint32_t, 256> palette_{};   // the colour table as swscale takes it (ARGB)
  std::vector<std::uint8_t> tableFormat_;      // the format block the colour table came from
  std::vector<std::uint8_t> formatAt_;         // the format block at the sample being decoded
  std::vector<std::uint8_t> sampleBytes_;      // grows to the largest sample, then stays
  PictureConverter converter_;
};

}  // namespace codec
