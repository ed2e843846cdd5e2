#include "platform/codec/raw_frame_source.h"

#include <cstdlib>
#include <cstring>

namespace codec {

namespace {

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

AVPixelFormat BitFieldsFormat(int bitCount, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  if (bitCount == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) return AV_PIX_FMT_RGB555LE;
  if (bitCount == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) return AV_PIX_FMT_RGB565LE;
  if (bitCount == 32 && r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF) return AV_PIX_FMT_BGR0;
  return AV_PIX_FMT_NONE;
}

}  // namespace

std::unique_ptr<RawFrameSource> RawFrameSource::Create(const std::vector<std::uint8_t>& format) {
  if (format.size() < sizeof(gdi::BitmapInfoHeader)) return nullptr;
  std::unique_ptr<RawFrameSource> source(new RawFrameSource);
  gdi::BitmapInfoHeader& h = source->header_;
  std::memcpy(&h, format.data(), sizeof h);
  const bool bitFields = h.biCompression == gdi::BI_BITFIELDS;
  if (h.biCompression != gdi::BI_RGB && !bitFields) return nullptr;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 24:
      if (bitFields) return nullptr;
      break;
    case 16: case 32:
      break;
    default:
      return nullptr;
  }
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
  source->width_ = h.biWidth;
  source->height_ = std::abs(h.biHeight);
  source->topDown_ = h.biHeight < 0;
  source->stride_ = gdi::DibStride(h.biWidth, h.biBitCount);

  if (h.biBitCount <= 8) {
    // The colour table follows the header; a short one leaves the missing entries black.
    const std::size_t offset = h.biSize >= 40 && h.biSize <= format.size() ? h.biSize : 40;
    const std::size_t entries =
        std::min<std::size_t>(static_cast<std::size_t>(gdi::ColorTableEntries(h)), (format.size() - offset) / 4);
    source->colors_.resize(entries);
    std::memcpy(source->colors_.data(), format.data() + offset, entries * 4);
    for (std::size_t i = 0; i < entries; ++i) {
      const gdi::RgbQuad& q = source->colors_[i];
      source->palette_[i] = 0xFF000000u | static_cast<std::uint32_t>(q.rgbRed) << 16 |
                            static_cast<std::uint32_t>(q.rgbGreen) << 8 | q.rgbBlue;
    }
    source->format_ = h.biBitCount == 8 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_NONE;
  } else if (bitFields) {
    // The three masks follow the 40-byte part of the header (inside it for the longer headers).
    if (format.size() < 52) return nullptr;
    source->colors_.resize(3);
    std::memcpy(source->colors_.data(), format.data() + 40, 12);
    source->format_ = BitFieldsFormat(h.biBitCount, LoadU32(format.data() + 40), LoadU32(format.data() + 44),
                                      LoadU32(format.data() + 48));
  } else {
    source->format_ = h.biBitCount == 16 ? AV_PIX_FMT_RGB555LE
                      : h.biBitCount == 24 ? AV_PIX_FMT_BGR24
                                           : AV_PIX_FMT_BGR0;
  }
  return source;
}

bool RawFrameSource::Decode(avi::Stream& stream, long sample, const OutputPicture& out) {
  const std::int64_t needed = stride_ * height_;
  long bytes = 0;
  if (stream.Read(sample, 1, nullptr, 0, &bytes, nullptr) != avi::AVIERR_OK) return false;
  // A sample shorter than a picture is not one; one far longer is not this format either.
  if (bytes < needed || bytes > 2 * needed + 65536) return false;
  // swscale reads a little past the last row: room to spare after the sample.
  const std::size_t room = static_cast<std::size_t>(bytes) + kPackedPadding;
  if (sampleBytes_.size() < room) sampleBytes_.resize(room);
  long read = 0;
  if (stream.Read(sample, 1, sampleBytes_.data(), bytes, &read, nullptr) != avi::AVIERR_OK || read < needed)
    return false;

  const std::uint8_t* top = topDown_ ? sampleBytes_.data() : sampleBytes_.data() + (height_ - 1) * stride_;
  const std::int64_t srcStride = topDown_ ? stride_ : -stride_;

  if (format_ == out.format) {
    if (srcStride == out.stride) {
      // Same layout, same orientation: one copy from the lowest row in memory.
      const std::uint8_t* from = srcStride > 0 ? top : top + (height_ - 1) * srcStride;
      std::uint8_t* to = out.stride > 0 ? out.topRow : out.topRow + (height_ - 1) * out.stride;
      std::memcpy(to, from, static_cast<std::size_t>(needed));
    } else {
      const std::size_t rowBytes = static_cast<std::size_t>(width_) * (format_ == AV_PIX_FMT_BGR24 ? 3 : 4);
      for (int y = 0; y < height_; ++y) std::memcpy(out.topRow + y * out.stride, top + y * srcStride, rowBytes);
    }
    return true;
  }

  if (format_ != AV_PIX_FMT_NONE) {
    if (!converter_.Prepare(width_, height_, format_, out.width, out.height, out.format, YuvColorimetry{}))
      return false;
    const std::uint8_t* src[4] = {top, format_ == AV_PIX_FMT_PAL8 ? reinterpret_cast<const std::uint8_t*>(palette_.data()) : nullptr,
                                  nullptr, nullptr};
    const int srcStrides[4] = {static_cast<int>(srcStride), 0, 0, 0};
    converter_.ConvertToPacked(src, srcStrides, out.topRow, out.stride);
    return true;
  }

  // 1- and 4-bit pictures and unusual bit fields: row by row.
  gdi::RowFormat rowFormat;
  rowFormat.bitCount = header_.biBitCount;
  rowFormat.compression = header_.biCompression;
  rowFormat.colors = colors_.data();
  rowFormat.colorCount = static_cast<int>(colors_.size());
  const int dstBytes = out.format == AV_PIX_FMT_BGR24 ? 3 : 4;
  for (int y = 0; y < height_; ++y)
    gdi::ConvertRow(rowFormat, top + y * srcStride, 0, width_, out.topRow + y * out.stride, dstBytes);
  return true;
}

}  // namespace codec
