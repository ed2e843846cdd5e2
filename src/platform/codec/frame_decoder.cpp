/*
 * Turns sample numbers into packed DIBs held in reusable buffers. Creation validates the stream's
 * range, format and picture size, then picks a source for raw or compressed samples; each request
 * either swaps in the picture decoded ahead or produces it in place, and then asks the thread for
 * the next sample. Decoding runs without the mutex held: busy_ hands source_ and ahead_ over to
 * the thread, and a request waits for it to clear before touching them. The thread only reads
 * shown_, so the caller can use that picture meanwhile.
 */
#include "platform/codec/frame_decoder.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "platform/codec/codec_frame_source.h"
#include "platform/codec/codec_results.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/codec/picture_converter.h"
#include "platform/codec/raw_frame_source.h"

namespace codec {

namespace {

constexpr std::int64_t kMaxSide = 16384;
// 67108864 pixels: 8192 x 8192 just fits, while 16384 x 16384 passes the side limit and fails this
// one.
constexpr std::int64_t kMaxPixels = 64ll << 20;
constexpr long kMaxFormatBytes = 16l << 20;

}  // namespace

FrameDecoder::~FrameDecoder() {
  if (thread_.joinable()) {
    {
      // Setting quit_ under the mutex keeps the thread from missing the wake-up between testing
      // its condition and going to sleep. The join lets a decode in progress end before the
      // buffers and the source are destroyed.
      std::lock_guard lock(mutex_);
      quit_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
}

platform::Result<std::unique_ptr<FrameDecoder>> FrameDecoder::Create(const avi::StreamHandle& stream,
                                                                      const gdi::BitmapInfoHeader* wanted,
                                                                      DecodeAhead ahead) try {
  using platform::Error;
  if (!stream) return Error(avi::AVIERR_BADHANDLE, "no video stream");
  InstallLibraryLog();
  avi::Stream& s = *stream;
  const long start = s.Start();
  const long length = s.Length();
  // Compared by subtraction, so that start + length further down cannot overflow.
  if (length < 0 || start < 0 || start > LONG_MAX - length)
    return Error(avi::AVIERR_BADFORMAT, "the video stream's start and length are out of range");

  const auto noFormat = [](const char* why) { return Error(avi::AVIERR_BADFORMAT, std::string("the video's format ") + why); };
  long formatSize = 0;
  if (s.ReadFormat(start, nullptr, &formatSize) != avi::AVIERR_OK) return noFormat("is missing");
  if (formatSize < static_cast<long>(sizeof(gdi::BitmapInfoHeader)) || formatSize > kMaxFormatBytes)
    return noFormat("has an impossible size");
  std::vector<std::uint8_t> format(static_cast<std::size_t>(formatSize));
  // The second call may report another size than the first, so it is checked again and the vector
  // cut to it.
  if (s.ReadFormat(start, format.data(), &formatSize) != avi::AVIERR_OK ||
      formatSize < static_cast<long>(sizeof(gdi::BitmapInfoHeader)))
    return noFormat("cannot be read");
  format.resize(static_cast<std::size_t>(formatSize));
  gdi::BitmapInfoHeader in;
  std::memcpy(&in, format.data(), sizeof in);
  std::string size = "(";
  size += std::to_string(in.biWidth) + " x " + std::to_string(in.biHeight) + ")";
  // INT32_MIN is refused because std::abs has no result for it. Other negative heights are
  // accepted and only their magnitude is used.
  if (in.biWidth <= 0 || in.biHeight == 0 || in.biHeight == INT32_MIN)
    return Error(avi::AVIERR_BADFORMAT, "the video's picture has no size " + size);
  const std::int64_t width = in.biWidth, height = std::abs(in.biHeight);
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return Error(avi::AVIERR_BADFORMAT, "the video's picture is too large " + size);

  int bitCount = 24;
  bool topDown = false;
  if (wanted) {
    // Width and height 0 stand for the stream's own size, and then the picture is bottom-up, since
    // only a negative height asks for top-down.
    const bool sameSize = (wanted->biWidth == 0 && wanted->biHeight == 0) ||
                          (wanted->biWidth == width && std::llabs(wanted->biHeight) == height);
    if (wanted->biCompression != gdi::BI_RGB || (wanted->biBitCount != 24 && wanted->biBitCount != 32) || !sameSize)
      return Error(avi::AVIERR_BADFORMAT, "the decoder cannot deliver the pictures asked for");
    bitCount = wanted->biBitCount;
    topDown = wanted->biHeight < 0;
  }

  std::unique_ptr<FrameDecoder> decoder(new FrameDecoder);
  if (RawFrameSource::IsUncompressed(in)) {
    decoder->source_ = RawFrameSource::Create(format);
    if (!decoder->source_)
      return Error(CODEC_E_NODECODER, "the uncompressed video's layout is not one this program reads (" +
                                          std::to_string(in.biBitCount) + " bits per pixel, compression " +
                                          std::to_string(in.biCompression) + ")");
  } else {
    decoder->source_ = TRY(CodecFrameSource::Open(format, start, start + length));
  }

  const gdi::BitmapInfoHeader out = gdi::MakeHeader(static_cast<int>(width),
                                                    static_cast<int>(topDown ? -height : height), bitCount);
  // Both buffers get the same header, which lets Produce copy rows from one to the other
  // unchanged. Without decode-ahead the second stays unallocated and invalid.
  for (Picture* picture : {&decoder->shown_, &decoder->ahead_}) {
    if (picture == &decoder->ahead_ && ahead == DecodeAhead::No) break;
    picture->dib.reset(new (std::nothrow) std::uint8_t[sizeof out + out.biSizeImage + kPackedPadding]);
    if (!picture->dib) return Error(avi::AVIERR_MEMORY, "not enough memory for the video's pictures " + size);
    std::memcpy(picture->dib.get(), &out, sizeof out);
    picture->header = reinterpret_cast<gdi::BitmapInfoHeader*>(picture->dib.get());
  }
  decoder->stream_ = stream.weak();
  decoder->start_ = start;
  decoder->end_ = start + length;
  // Started last, when all that RunAhead uses is in place; it sleeps until the first request sets
  // busy_.
  if (ahead == DecodeAhead::NextSample) decoder->thread_ = std::thread(&FrameDecoder::RunAhead, decoder.get());
  return decoder;
} catch (const std::system_error& e) {
  return platform::Error(avi::AVIERR_INTERNAL, std::string("cannot start the decoder's thread: ") + e.what());
} catch (const std::bad_alloc&) {
  return platform::Error(avi::AVIERR_MEMORY, "not enough memory for the decoder");
}

std::unique_ptr<FrameDecoder> FrameDecoder::Open(const avi::StreamHandle& stream, const gdi::BitmapInfoHeader* wanted,
                                                 DecodeAhead ahead) {
  platform::Result<std::unique_ptr<FrameDecoder>> created = Create(stream, wanted, ahead);
  return created ? std::move(*created) : nullptr;
}

platform::Result<const gdi::BitmapInfoHeader*> FrameDecoder::Frame(long sample) try {
  using platform::Error;
  if (sample < start_ || sample >= end_)
    return Error(avi::AVIERR_NODATA, "sample " + std::to_string(sample) + " is not in the video");
  // Holds the stream for the length of this call only; the decoder itself keeps just the weak
  // reference.
  std::shared_ptr<avi::Stream> stream = stream_.Lock();
  if (!stream) return Error(avi::AVIERR_BADHANDLE, "the video stream is closed");
  WaitForAhead();
  // In order, sample 8 was made in ahead_ while the caller used 7: the swap shows it, and the
  // buffer of 7 is then reused for 9. If shown_ already has the sample it stays, so a repeated
  // request returns the same buffer.
  if (ahead_.valid && ahead_.shownSample == sample && !(shown_.valid && shown_.shownSample == sample)) {
    std::swap(shown_, ahead_);
  } else {
    TRY(Produce(*stream, sample, shown_, ahead_));
  }
  if (thread_.joinable() && sample + 1 < end_) {
    std::lock_guard lock(mutex_);
    requested_ = sample + 1;
    busy_ = true;
    changed_.notify_all();
  }
  return static_cast<const gdi::BitmapInfoHeader*>(shown_.header);
} catch (const std::bad_alloc&) {
  return platform::Error(avi::AVIERR_MEMORY, "not enough memory to decode sample " + std::to_string(sample));
}

const gdi::BitmapInfoHeader* FrameDecoder::GetFrame(long sample) {
  platform::Result<const gdi::BitmapInfoHeader*> frame = Frame(sample);
  return frame ? *frame : nullptr;
}

avi::Status FrameDecoder::Produce(avi::Stream& stream, long sample, Picture& into, const Picture& other) {
  // A repeated request costs neither a read nor a decode.
  if (into.valid && sample == into.shownSample) return avi::Status();

  // The sample whose picture this one shows: itself, or for a dropped frame the one before.
  long source = sample;
  // Steps back over empty samples until one holds data or a buffer already knows the answer. With
  // data in 4 and nothing in 5 and 6, a request for 6 ends at 4; if a buffer shows 5, its
  // pictureSample gives 4 without reading further. A black picture's -1 lies below start_, which
  // is at least 0, so it leads to black again.
  for (;;) {
    if (into.valid && source == into.shownSample) {
      source = into.pictureSample;
      break;
    }
    if (other.valid && source == other.shownSample) {
      source = other.pictureSample;
      break;
    }
    long bytes = 0;
    TRY(stream.Read(source, 1, nullptr, 0, &bytes, nullptr));
    if (bytes > 0) break;
    if (--source < start_) break;
  }

  const gdi::BitmapInfoHeader& h = *into.header;
  const int width = h.biWidth, height = std::abs(h.biHeight);
  const std::int64_t stride = gdi::DibStride(width, h.biBitCount);
  std::uint8_t* rows = into.Rows();
  if (source < start_) {
    // Nothing was shown yet: black.
    std::memset(rows, 0, h.biSizeImage);
  } else if (into.valid && source == into.pictureSample) {
    // The picture is there already.
  } else if (other.valid && source == other.pictureSample) {
    std::memcpy(rows, other.Rows(), h.biSizeImage);
  } else {
    OutputPicture out;
    const bool topDown = h.biHeight < 0;
    // A bottom-up picture is filled from its last row in memory backwards: at 4 x 3 pixels of 24
    // bits the stride is 12, so the top row starts at byte 24 and each next one 12 bytes earlier.
    out.topRow = topDown ? rows : rows + (height - 1) * stride;
    out.stride = topDown ? stride : -stride;
    out.width = width;
    out.height = height;
    out.format = h.biBitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    if (!source_->Decode(stream, source, out))
      return platform::Error(CODEC_E_DECODE, "the data of sample " + std::to_string(source) + " cannot be decoded");
  }
  // The labels change only after the rows are in place, so an early return on an error leaves the
  // buffer described as before.
  into.pictureSample = source < start_ ? -1 : source;
  into.shownSample = sample;
  into.valid = true;
  return avi::Status();
}

void FrameDecoder::WaitForAhead() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
}

void FrameDecoder::RunAhead() {
  for (;;) {
    long sample;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return busy_ || quit_; });
      // Tested before the request is taken, so one still pending at destruction is dropped.
      if (quit_) return;
      sample = requested_;
    }
    try {
      // A stream released meanwhile leaves nothing to decode; GetFrame then says so.
      if (std::shared_ptr<avi::Stream> stream = stream_.Lock()) {
        // A failure is not reported from here: marking the buffer invalid makes Frame produce the
        // sample itself and return the error to its caller.
        if (!Produce(*stream, sample, ahead_, shown_).ok()) ahead_.valid = false;
      }
    } catch (const std::bad_alloc&) {
      // An exception leaving the thread's function would end the program.
      ahead_.valid = false;
    }
    std::lock_guard lock(mutex_);
    // Reached after failures too, otherwise WaitForAhead would block forever. The stream's
    // reference has been let go by now.
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace codec
