#include "platform/codec/raw_frame_source.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace codec {

namespace {

// As much as a decoder takes at its start.
constexpr long kMaxFormatBytes = 16l << 20;

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Some writers tag uncompressed RGB with its depth and "RGB" ("\x18RGB" for 24 bits) instead of
// BI_RGB. Their layouts are those of BI_RGB at 15 (stored in 16), 24 and 32 bits, and of 5-6-5
// bit fields at 16. 0 for other FourCCs.
int TaggedDepth(std::uint32_t compression) {
  if ((compression >> 8) != ('R' | 'G' << 8 | 'B' << 16)) return 0;
  const int depth = static_cast<int>(compression & 0xFF);
  return depth == 15 || depth == 16 || depth == 24 || depth == 32 ? depth : 0;
}

AVPixelFormat BitFieldsFormat(int bitCount, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  if (bitCount == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) return AV_PIX_FMT_RGB555LE;
  if (bitCount == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) return AV_PIX_FMT_RGB565LE;
  if (bitCount == 32 && r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF) return AV_PIX_FMT_BGR0;
  return AV_PIX_FMT_NONE;
}

}  // namespace

bool RawFrameSource::IsUncompressed(const gdi::BitmapInfoHeader& header) {
  return header.biCompression == gdi::BI_RGB || header.biCompression == gdi::BI_BITFIELDS ||
         TaggedDepth(header.biCompression) != 0;
}

std::unique_ptr<RawFrameSource> RawFrameSource::Create(const std::vector<std::uint8_t>& format) {
  if (format.size() < sizeof(gdi::BitmapInfoHeader)) return nullptr;
  std::unique_ptr<RawFrameSource> source(new RawFrameSource);
  gdi::BitmapInfoHeader& h = source->header_;
  std::memcpy(&h, format.data(), sizeof h);
  // The masks of a depth-tagged 16-bit picture are those of its tag, not bytes of the format.
  std::array<std::uint8_t, 12> masks{};
  bool maskedByTag = false;
  if (const int depth = TaggedDepth(h.biCompression)) {
    h.biBitCount = static_cast<std::uint16_t>(depth == 15 ? 16 : depth);
    h.biCompression = depth == 16 ? gdi::BI_BITFIELDS : gdi::BI_RGB;
    if (depth == 16) {
      masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
      maskedByTag = true;
    }
  }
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
    source->TakeColorTable(format);
    source->format_ = h.biBitCount == 8 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_NONE;
  } else if (bitFields) {
    // The three masks follow the 40-byte part of the header (inside it for the longer headers).
    if (!maskedByTag) {
      if (format.size() < 52) return nullptr;
      std::memcpy(masks.data(), format.data() + 40, masks.size());
    }
    source->colors_.resize(3);
    std::memcpy(source->colors_.data(), masks.data(), 12);
    source->format_ = BitFieldsFormat(h.biBitCount, LoadU32(masks.data()), LoadU32(masks.data() + 4),
                                      LoadU32(masks.data() + 8));
  } else {
    source->format_ = h.biBitCount == 16 ? AV_PIX_FMT_RGB555LE
                      : h.biBitCount == 24 ? AV_PIX_FMT_BGR24
                                           : AV_PIX_FMT_BGR0;
  }
  return source;
}

void RawFrameSource::TakeColorTable(const std::vector<std::uint8_t>& format) {
  // The colour table follows the header; a short one leaves the missing entries black.
  const std::uint32_t headerSize = LoadU32(format.data());
  const std::size_t offset = headerSize >= 40 && headerSize <= format.size() ? headerSize : 40;
  gdi::BitmapInfoHeader h;
  std::memcpy(&h, format.data(), sizeof h);
  const std::size_t entries =
      std::min<std::size_t>(static_cast<std::size_t>(gdi::ColorTableEntries(h)), (format.size() - offset) / 4);
  colors_.resize(entries);
  // An empty table has no memory to copy into (memcpy with a null pointer is undefined).
  if (entries > 0) std::memcpy(colors_.data(), format.data() + offset, entries * 4);
  palette_.fill(0);
  for (std::size_t i = 0; i < entries && i < palette_.size(); ++i) {
    const gdi::RgbQuad& q = colors_[i];
    palette_[i] = 0xFF000000u | static_cast<std::uint32_t>(q.rgbRed) << 16 |
                  static_cast<std::uint32_t>(q.rgbGreen) << 8 | q.rgbBlue;
  }
  tableFormat_ = format;
}

bool RawFrameSource::FollowPalette(avi::Stream& stream, long sample) {
  long size = 0;
  if (stream.ReadFormat(sample, nullptr, &size) != avi::AVIERR_OK || size < static_cast<long>(sizeof header_) ||
      size > kMaxFormatBytes)
    return false;
  std::vector<std::uint8_t>& format = formatAt_;
  format.resize(static_cast<std::size_t>(size));
  if (stream.ReadFormat(sample, format.data(), &size) != avi::AVIERR_OK || size < static_cast<long>(sizeof header_))
    return false;
  format.resize(static_cast<std::size_t>(size));
  if (format != tableFormat_) TakeColorTable(format);
  return true;
}

bool RawFrameSource::Decode(avi::Stream& stream, long sample, const OutputPicture& out) {
  if (header_.biBitCount <= 8 && !FollowPalette(stream, sample)) return false;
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
