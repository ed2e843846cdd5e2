#include "platform/codec/frame_decoder.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/codec/codec_frame_source.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/codec/picture_converter.h"
#include "platform/codec/raw_frame_source.h"

namespace codec {

namespace {

constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 64ll << 20;
constexpr long kMaxFormatBytes = 16l << 20;

}  // namespace

FrameDecoder::~FrameDecoder() = default;

std::unique_ptr<FrameDecoder> FrameDecoder::Open(const avi::StreamHandle& stream,
                                                 const gdi::BitmapInfoHeader* wanted) try {
  if (!stream) return nullptr;
  InstallLibraryLog();
  avi::Stream& s = *stream;
  const long start = s.Start();
  const long length = s.Length();
  if (length < 0 || start < 0 || start > LONG_MAX - length) return nullptr;

  long formatSize = 0;
  if (s.ReadFormat(start, nullptr, &formatSize) != avi::AVIERR_OK) return nullptr;
  if (formatSize < static_cast<long>(sizeof(gdi::BitmapInfoHeader)) || formatSize > kMaxFormatBytes) return nullptr;
  std::vector<std::uint8_t> format(static_cast<std::size_t>(formatSize));
  if (s.ReadFormat(start, format.data(), &formatSize) != avi::AVIERR_OK ||
      formatSize < static_cast<long>(sizeof(gdi::BitmapInfoHeader)))
    return nullptr;
  format.resize(static_cast<std::size_t>(formatSize));
  gdi::BitmapInfoHeader in;
  std::memcpy(&in, format.data(), sizeof in);
  if (in.biWidth <= 0 || in.biHeight == 0 || in.biHeight == INT32_MIN) return nullptr;
  const std::int64_t width = in.biWidth, height = std::abs(in.biHeight);
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) return nullptr;

  int bitCount = 24;
  bool topDown = false;
  if (wanted) {
    const bool sameSize = (wanted->biWidth == 0 && wanted->biHeight == 0) ||
                          (wanted->biWidth == width && std::llabs(wanted->biHeight) == height);
    if (wanted->biCompression != gdi::BI_RGB || (wanted->biBitCount != 24 && wanted->biBitCount != 32) || !sameSize)
      return nullptr;
    bitCount = wanted->biBitCount;
    topDown = wanted->biHeight < 0;
  }

  std::unique_ptr<FrameDecoder> decoder(new FrameDecoder);
  if (in.biCompression == gdi::BI_RGB || in.biCompression == gdi::BI_BITFIELDS)
    decoder->source_ = RawFrameSource::Create(format);
  else
    decoder->source_ = CodecFrameSource::Open(format, start, start + length);
  if (!decoder->source_) return nullptr;

  gdi::BitmapInfoHeader out = gdi::MakeHeader(static_cast<int>(width), static_cast<int>(topDown ? -height : height),
                                              bitCount);
  decoder->dib_.reset(new (std::nothrow) std::uint8_t[sizeof out + out.biSizeImage + kPackedPadding]);
  if (!decoder->dib_) return nullptr;
  std::memcpy(decoder->dib_.get(), &out, sizeof out);
  decoder->header_ = reinterpret_cast<gdi::BitmapInfoHeader*>(decoder->dib_.get());
  decoder->stream_ = stream.weak();
  decoder->start_ = start;
  decoder->end_ = start + length;
  return decoder;
} catch (const std::bad_alloc&) {
  return nullptr;
}

const gdi::BitmapInfoHeader* FrameDecoder::GetFrame(long sample) try {
  if (sample < start_ || sample >= end_) return nullptr;
  std::shared_ptr<avi::Stream> stream = stream_.lock();
  if (!stream) return nullptr;
  if (pictureValid_ && sample == shownSample_) return header_;

  // The sample whose picture this one shows: itself, or for a dropped frame the one before.
  long source = sample;
  for (;;) {
    if (pictureValid_ && source == shownSample_) {
      source = pictureSample_;
      break;
    }
    long bytes = 0;
    if (stream->Read(source, 1, nullptr, 0, &bytes, nullptr) != avi::AVIERR_OK) return nullptr;
    if (bytes > 0) break;
    if (--source < start_) break;
  }

  const int width = header_->biWidth, height = std::abs(header_->biHeight);
  const std::int64_t stride = gdi::DibStride(width, header_->biBitCount);
  std::uint8_t* rows = dib_.get() + sizeof(gdi::BitmapInfoHeader);
  if (source < start_) {
    // Nothing was shown yet: black.
    std::memset(rows, 0, header_->biSizeImage);
  } else if (!(pictureValid_ && source == pictureSample_)) {
    OutputPicture out;
    const bool topDown = header_->biHeight < 0;
    out.topRow = topDown ? rows : rows + (height - 1) * stride;
    out.stride = topDown ? stride : -stride;
    out.width = width;
    out.height = height;
    out.format = header_->biBitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    if (!source_->Decode(*stream, source, out)) return nullptr;
  }
  pictureSample_ = source < start_ ? -1 : source;
  shownSample_ = sample;
  pictureValid_ = true;
  return header_;
} catch (const std::bad_alloc&) {
  return nullptr;
}

}  // namespace codec
