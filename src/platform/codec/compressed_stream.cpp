/*
 * Puts a frame compressor in front of a video stream, itself posing as a stream: callers write
 * uncompressed 24-bit pictures and the stream behind receives the compressor's packets through an
 * AviVideoSink. SetFormat must succeed once before the first Write, and sample numbers must rise
 * from one Write to the next. Finish ends the compressor, then lets go of the stream behind. Reads
 * and queries go straight to that stream, so they show what it holds and not the pictures handed
 * in.
 */
#include "platform/codec/compressed_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/codec/avi_video_sink.h"
#include "platform/codec/codec_results.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {

namespace {

constexpr std::int64_t kMaxSide = 16384;
// A limit of its own beside kMaxSide: 16384 x 4096 is exactly 64 << 20 pixels and passes, 16384 x
// 4097 fails though both sides are allowed.
constexpr std::int64_t kMaxPixels = 64ll << 20;

class CompressedStream : public avi::Stream {
 public:
  CompressedStream(avi::StreamHandle source, std::unique_ptr<FrameCompressor> compressor)
      : sink_(std::move(source)), compressor_(std::move(compressor)) {}

  avi::Status Info(avi::StreamInfo* info) const override {
    if (!source()) return avi::AVIERR_BADHANDLE;
    const avi::Status result = source()->Info(info);
    // The handler reported is the compressor's, whatever the stream behind has stored so far.
    if (result == avi::AVIERR_OK) info->fccHandler = compressor_->Handler();
    return result;
  }
  long Start() const override { return source() ? source()->Start() : 0; }
  long Length() const override { return source() ? source()->Length() : 0; }
  avi::Status ReadFormat(long position, void* format, long* size) const override {
    return source() ? source()->ReadFormat(position, format, size) : avi::AVIERR_BADHANDLE;
  }
  avi::Status Read(long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
                    long* samplesRead) override {
    return source() ? source()->Read(start, samples, buffer, bufferBytes, bytesRead, samplesRead)
                   : avi::AVIERR_BADHANDLE;
  }
  long PreviousKeyFrame(long position) const override { return source() ? source()->PreviousKeyFrame(position) : -1; }

  avi::Status SetFormat(long position, const void* format, long size) override;
  avi::Status Write(long start, long samples, const void* buffer, long bytes, std::uint32_t flags,
                     long* samplesWritten, long* bytesWritten) override;
  avi::Status Finish() override;

  // The compressor's times are sample numbers, because Write passes `start` as the time.
  long FirstLostSample() const { return static_cast<long>(compressor_->FirstLostTime()); }

 private:
  const avi::StreamHandle& source() const { return sink_.stream(); }

  // Declared before compressor_ and so destroyed after it: the compressor is opened on this sink
  // and must not outlive it.
  AviVideoSink sink_;  // over the file stream
  std::unique_ptr<FrameCompressor> compressor_;
  std::optional<PictureFormat> format_;  // set once
  bool finished_ = false;
  long lastSample_ = LONG_MIN;
};

avi::Status CompressedStream::SetFormat(long position, const void* format, long size) {
  if (finished_ || !source()) return avi::AVIERR_BADHANDLE;
  if (format_) return avi::Error(avi::AVIERR_UNSUPPORTED, "the compressor's input format is set already");
  if (position != 0 || !format || size < static_cast<long>(sizeof(gdi::BitmapInfoHeader)))
    return avi::Error(avi::AVIERR_BADFORMAT, "the compressor takes a 40-byte bitmap header of 24-bit pictures");
  gdi::BitmapInfoHeader h;
  std::memcpy(&h, format, sizeof h);
  // A longer header passes, but only its first 40 bytes are looked at.
  if (h.biSize < sizeof h || h.biCompression != gdi::BI_RGB || h.biBitCount != 24)
    return avi::Error(avi::AVIERR_BADFORMAT, compressor_->Name() + " takes 24-bit uncompressed pictures, not " +
                                                 std::to_string(h.biBitCount) + "-bit ones of compression " +
                                                 std::to_string(h.biCompression));
  // INT32_MIN is turned into height 0, which the next check refuses; -480 becomes 480, its sign
  // kept for topDown below.
  const std::int64_t width = h.biWidth, height = h.biHeight == INT32_MIN ? 0 : std::llabs(h.biHeight);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return avi::Error(CODEC_E_BADSIZE, compressor_->Name() + " cannot take pictures of " + std::to_string(h.biWidth) +
                                           " x " + std::to_string(h.biHeight) + " pixels");
  PictureFormat pictures;
  pictures.width = static_cast<int>(width);
  pictures.height = static_cast<int>(height);
  pictures.topDown = h.biHeight < 0;
  // The samples are frames at the file stream's rate.
  avi::StreamInfo info;
  TimeBase unit{1, 25};
  // One sample lasts dwScale / dwRate seconds: 1001 and 30000 give the unit 1001/30000 and, turned
  // over, the rate 30000/1001. Without stream info, 25 frames a second are assumed.
  if (source()->Info(&info) == avi::AVIERR_OK) unit = TimeBase{info.dwScale, info.dwRate};
  TRY(compressor_->Open(pictures, unit, TimeBase{unit.den, unit.num}, sink_));
  // Set only once the compressor is open, so after a failed attempt Write still answers
  // CODEC_E_NOFORMAT.
  format_ = pictures;
  return avi::AVIERR_OK;
}

avi::Status CompressedStream::Write(long start, long samples, const void* buffer, long bytes, std::uint32_t,
                                     long* samplesWritten, long* bytesWritten) {
  if (samplesWritten) *samplesWritten = 0;
  if (bytesWritten) *bytesWritten = 0;
  if (finished_ || !source()) return avi::AVIERR_BADHANDLE;
  if (!format_) return CODEC_E_NOFORMAT;
  if (samples != 1 || !buffer) return avi::AVIERR_BADPARAM;
  if (bytes < format_->Bytes()) return avi::AVIERR_BADSIZE;
  // Gaps are allowed, repeats and steps back are not: after 0 and 4, sample 7 is taken, 4 or 2
  // refused. LONG_MIN means nothing has been written yet.
  if (start < source()->Start() || (lastSample_ != LONG_MIN && start <= lastSample_)) return avi::AVIERR_BADPARAM;
  // Recorded before the compressor is called, so a sample whose write fails cannot be offered
  // again.
  lastSample_ = start;
  TRY(compressor_->Write(start, static_cast<const std::uint8_t*>(buffer)));
  if (samplesWritten) *samplesWritten = 1;
  // Uncompressed pictures are in the file now; compressed ones later, on the compressor's thread.
  if (bytesWritten && compressor_->Uncompressed()) *bytesWritten = static_cast<long>(format_->Bytes());
  return avi::AVIERR_OK;
}

avi::Status CompressedStream::Finish() {
  if (finished_) return avi::AVIERR_OK;
  // Set before the work is done: a second call answers OK even when the first one failed.
  finished_ = true;
  // The compressor goes first because the packets it still holds need the sink's stream. The
  // stream is released even when this fails, and the earlier failure is the one returned.
  const avi::Status first = compressor_->Finish();
  const avi::Status released = sink_.Release();
  return !first.ok() ? first : released;
}

}  // namespace

// Gives -1 for a stream that is not a CompressedStream, an empty handle included.
long FirstLostSample(const avi::StreamHandle& compressed) {
  const auto* stream = dynamic_cast<const CompressedStream*>(compressed.get());
  return stream ? stream->FirstLostSample() : -1;
}

avi::Status ReleaseCompressedStream(avi::StreamHandle* compressed, long* firstLostSample) {
  *firstLostSample = -1;
  auto* stream = dynamic_cast<CompressedStream*>(compressed->get());
  if (!stream) return compressed->Release();
  // Finished here (finishing twice does nothing) so that the answer is read before the stream goes.
  const avi::Status finished = stream->Finish();
  *firstLostSample = stream->FirstLostSample();
  // The failure from Finish has to be kept here, since a later Finish on the same stream would
  // report OK.
  const avi::Status released = compressed->Release();
  return !finished.ok() ? finished : released;
}

avi::Status MakeCompressedStream(avi::StreamHandle* compressed, const avi::StreamHandle& source,
                                  const CompressOptions& options) try {
  if (!compressed) return avi::AVIERR_BADPARAM;
  *compressed = avi::StreamHandle();
  if (!source) return avi::AVIERR_BADHANDLE;
  avi::StreamInfo info;
  // Only a stream known not to be video is refused; one whose info cannot be read is let through.
  if (source->Info(&info) == avi::AVIERR_OK && info.fccType != avi::streamtypeVIDEO) return avi::AVIERR_UNSUPPORTED;
  std::unique_ptr<FrameCompressor> compressor = TRY(FrameCompressor::Make(options));
  *compressed = avi::StreamHandle(std::make_shared<CompressedStream>(source, std::move(compressor)));
  return avi::AVIERR_OK;
} catch (const std::bad_alloc&) {
  return avi::AVIERR_MEMORY;
}

}  // namespace codec
