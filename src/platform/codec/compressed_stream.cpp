/*
 * Puts a compressor in front of an output stream: callers write 24-bit pictures, and the stream
 * behind receives either those pictures or their compressed form. MakeCompressedStream picks the
 * table entry, SetFormat opens the encoder and passes the resulting format on, and only then does
 * Write take pictures. With an encoder, Write hands pictures to an EncoderThread, whose callback
 * writes into the same source stream; without one, it writes there directly. Finish ends the
 * encoder before releasing the source, and the first lost sample stays readable afterwards.
 */
#include "platform/codec/compressed_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/codec/codec_results.h"
#include "platform/codec/compressor_table.h"
#include "platform/codec/encoded_sink.h"
#include "platform/codec/encoder_thread.h"
#include "platform/codec/picture_converter.h"
#include "platform/codec/video_encoder.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {

static_assert(kPictureSlack >= kPackedPadding, "the slack must cover swscale's reads past a picture");

namespace {

constexpr avi::FourCC kDibHandler = avi::MakeFourCC('D', 'I', 'B', ' ');
constexpr std::int64_t kMaxSide = 16384;
// A second limit besides the side length: 16384 x 4096 is exactly 67108864 pixels and passes,
// while 16384 x 16384 is refused although both sides are allowed.
constexpr std::int64_t kMaxPixels = 64ll << 20;

class CompressedStream : public avi::Stream {
 public:
  CompressedStream(avi::StreamHandle source, const CompressorEntry* entry, const CompressOptions& options)
      : source_(std::move(source)), entry_(entry), options_(options) {}

  avi::Status Info(avi::StreamInfo* info) const override {
    if (!source_) return avi::AVIERR_BADHANDLE;
    const avi::Status result = source_->Info(info);
    // Everything but the handler is the source's answer. The handler is the opened encoder's own
    // code once SetFormat has stored it, the table entry's before that, and 0 for uncompressed
    // output.
    if (result == avi::AVIERR_OK) info->fccHandler = handler_ ? handler_ : entry_ ? entry_->fourcc : 0;
    return result;
  }
  long Start() const override { return source_ ? source_->Start() : 0; }
  long Length() const override { return source_ ? source_->Length() : 0; }
  avi::Status ReadFormat(long position, void* format, long* size) const override {
    return source_ ? source_->ReadFormat(position, format, size) : avi::AVIERR_BADHANDLE;
  }
  avi::Status Read(long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
                    long* samplesRead) override {
    return source_ ? source_->Read(start, samples, buffer, bufferBytes, bytesRead, samplesRead)
                   : avi::AVIERR_BADHANDLE;
  }
  long PreviousKeyFrame(long position) const override { return source_ ? source_->PreviousKeyFrame(position) : -1; }

  avi::Status SetFormat(long position, const void* format, long size) override;
  avi::Status Write(long start, long samples, const void* buffer, long bytes, std::uint32_t flags,
                     long* samplesWritten, long* bytesWritten) override;
  avi::Status Finish() override;

  // The answer has three homes: firstLost_ for uncompressed writes, the encoder while it exists,
  // and the copy Finish keeps once the encoder is gone. -1 means that no loss is recorded.
  long FirstLostSample() const {
    if (firstLost_ >= 0) return firstLost_;
    return encoder_ ? encoder_->FirstLostSample() : lostAtFinish_;
  }

 private:
  // "the H.264 compressor"
  std::string Name() const { return std::string("the ") + (entry_ ? entry_->name : kFullFramesName) + " compressor"; }

  // Must stay declared before encoder_: members are destroyed in reverse order, and the encoder's
  // callback holds a plain pointer to this stream.
  avi::StreamHandle source_;
  const CompressorEntry* entry_;  // null: uncompressed
  CompressOptions options_;
  std::unique_ptr<EncoderThread> encoder_;
  // The caller's header as given; Write needs its width for the row stride and the sign of its
  // height for the row order.
  gdi::BitmapInfoHeader input_;
  std::int64_t inputBytes_ = 0;
  bool formatSet_ = false;
  bool finished_ = false;
  avi::FourCC handler_ = 0;
  // LONG_MIN stands for no picture written yet.
  long lastSample_ = LONG_MIN;
  // A failed write of uncompressed pictures: the sample, and the failure every later Write returns.
  long firstLost_ = -1;
  avi::Status failure_ = avi::AVIERR_OK;
  long lostAtFinish_ = -1;  // the encoder's answer, kept when it goes
};

// Succeeds once per stream. formatSet_ is set only at the very end, so after a failure on the way
// Write still answers CODEC_E_NOFORMAT.
avi::Status CompressedStream::SetFormat(long position, const void* format, long size) {
  if (finished_ || !source_) return avi::AVIERR_BADHANDLE;
  if (formatSet_) return avi::Error(avi::AVIERR_UNSUPPORTED, "the compressor's input format is set already");
  if (position != 0 || !format || size < static_cast<long>(sizeof(gdi::BitmapInfoHeader)))
    return avi::Error(avi::AVIERR_BADFORMAT, "the compressor takes a 40-byte bitmap header of 24-bit pictures");
  gdi::BitmapInfoHeader h;
  std::memcpy(&h, format, sizeof h);
  if (h.biSize < sizeof h || h.biCompression != gdi::BI_RGB || h.biBitCount != 24)
    return avi::Error(avi::AVIERR_BADFORMAT, Name() + " takes 24-bit uncompressed pictures, not " +
                                                 std::to_string(h.biBitCount) + "-bit ones of compression " +
                                                 std::to_string(h.biCompression));
  // A negative height means top-down rows and is measured by its absolute value. INT32_MIN has no
  // 32-bit counterpart and is turned into 0, which the check below refuses.
  const std::int64_t width = h.biWidth, height = h.biHeight == INT32_MIN ? 0 : std::llabs(h.biHeight);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return avi::Error(CODEC_E_BADSIZE, Name() + " cannot take pictures of " + std::to_string(h.biWidth) + " x " +
                                           std::to_string(h.biHeight) + " pixels");
  const std::int64_t stride = gdi::DibStride(width, 24);

  std::vector<std::uint8_t> written;
  if (!entry_) {
    // The header is reduced to its plain 40 bytes, without a colour table. biHeight keeps its
    // sign, because Write passes the rows on in the order they came.
    gdi::BitmapInfoHeader out = h;
    out.biSize = sizeof out;
    out.biPlanes = 1;
    out.biSizeImage = static_cast<std::uint32_t>(stride * height);
    out.biClrUsed = out.biClrImportant = 0;
    written.resize(sizeof out);
    std::memcpy(written.data(), &out, sizeof out);
  } else {
    EncoderSettings settings;
    settings.width = static_cast<int>(width);
    settings.height = static_cast<int>(height);
    avi::StreamInfo info;
    if (source_->Info(&info) == avi::AVIERR_OK) {
      settings.frameScale = info.dwScale;
      settings.frameRate = info.dwRate;
    }
    // A container's stream: samples are timestamps in its unit, the rate only their average.
    auto* sink = dynamic_cast<EncodedVideoSink*>(source_.get());
    // For such a sink dwScale and dwRate become the time base, and the frame rate set above is
    // replaced by the sink's own. Scale is the divisor, so rateDen goes to frameScale and rateNum
    // to frameRate: 30000 / 1001 is about 29.97 frames a second.
    if (sink) {
      const EncodedVideoSink::Needs needs = sink->EncoderNeeds();
      settings.timeNum = info.dwScale;
      settings.timeDen = info.dwRate;
      settings.frameScale = static_cast<std::uint32_t>(needs.rateDen);
      settings.frameRate = static_cast<std::uint32_t>(needs.rateNum);
      settings.globalHeader = needs.globalHeader;
    }
    settings.quality = options_.dwQuality;
    // The key frame interval and the data rate count only when their flags are set; otherwise the
    // settings keep their defaults.
    if (options_.dwFlags & AVICOMPRESSF_KEYFRAMES) settings.keyFrameEvery = options_.dwKeyFrameEvery;
    if (options_.dwFlags & AVICOMPRESSF_DATARATE) settings.bytesPerSecond = options_.dwBytesPerSecond;
    settings.threads = options_.threads;
    platform::Result<std::unique_ptr<VideoEncoder>> opened = VideoEncoder::Open(*entry_, settings);
    if (!opened) return opened.error();
    std::unique_ptr<VideoEncoder> encoder = std::move(*opened);
    if (sink) {
      // The sink sees the encoder's context before SetFormat reaches it below, and before the
      // encoder moves to its thread.
      if (avi::Status taken = sink->SetEncoder(encoder->Context()); !taken.ok()) return taken;
    }
    // The format block and the code are read here because the encoder is moved away in the next
    // step.
    written = encoder->FormatBlock();
    handler_ = encoder->fourcc();
    // Compressed frames are written into the file stream on the encoder's thread, while the
    // caller makes the next picture; nothing else writes into it until Finish.
    encoder_ = EncoderThread::Start(
        std::move(encoder),
        [stream = source_.get()](long sample, const std::uint8_t* data, int size, bool key) -> avi::Status {
          // Nothing may leave the encoder's thread: memory the file's index cannot get is a
          // failed write.
          try {
            return stream->Write(sample, 1, data, size, key ? avi::AVIIF_KEYFRAME : 0, nullptr, nullptr);
          } catch (const std::bad_alloc&) {
            return avi::Error(avi::AVIERR_MEMORY, "not enough memory for the output's index");
          }
        });
    if (!encoder_) return avi::Error(avi::AVIERR_MEMORY, "not enough memory to start " + Name());
  }
  // The encoder's thread already exists here but has no pictures: Write refuses them until
  // formatSet_ is true, so no frame reaches the source ahead of its format.
  const avi::Status set = source_->SetFormat(0, written.data(), static_cast<long>(written.size()));
  if (!set.ok()) {
    encoder_.reset();
    return set.error().Within("the output's video format cannot be set");
  }
  // The written header names the compressor, as players that pick a decoder by it expect; a
  // stream that cannot name one is written without.
  if (entry_) source_->SetHandler(handler_);
  input_ = h;
  // The least number of bytes a Write must bring, and exactly what an uncompressed Write passes
  // on.
  inputBytes_ = stride * height;
  formatSet_ = true;
  return avi::AVIERR_OK;
}

// Takes one picture per call, in rising sample order. The caller's flags are ignored, since key
// frames are decided here or by the encoder.
avi::Status CompressedStream::Write(long start, long samples, const void* buffer, long bytes, std::uint32_t,
                                     long* samplesWritten, long* bytesWritten) {
  // Cleared before the checks, so that a refused call reports nothing written.
  if (samplesWritten) *samplesWritten = 0;
  if (bytesWritten) *bytesWritten = 0;
  if (finished_ || !source_) return avi::AVIERR_BADHANDLE;
  if (!formatSet_) return CODEC_E_NOFORMAT;
  if (samples != 1 || !buffer) return avi::AVIERR_BADPARAM;
  if (bytes < inputBytes_) return avi::AVIERR_BADSIZE;
  // Numbers may skip but not repeat or go back: after 5, sample 8 is accepted and another 5 is
  // refused.
  if (start < source_->Start() || (lastSample_ != LONG_MIN && start <= lastSample_)) return avi::AVIERR_BADPARAM;
  // Recorded before the picture is written, so a sample whose write fails cannot be sent again
  // under the same number.
  lastSample_ = start;

  if (!encoder_) {
    // Nothing is written after a failure: the file ends before the first frame lost.
    if (failure_ != avi::AVIERR_OK) return failure_;
    // An uncompressed picture depends on no other, so each one is flagged as a key frame. Only
    // inputBytes_ are passed on, even if the buffer is longer.
    const avi::Status result = source_->Write(start, 1, buffer, static_cast<long>(inputBytes_), avi::AVIIF_KEYFRAME,
                                               nullptr, bytesWritten);
    if (result == avi::AVIERR_OK && samplesWritten) *samplesWritten = 1;
    if (result != avi::AVIERR_OK) {
      // Kept so that later calls return the same failure without touching the source, and
      // firstLost_ stays at the first sample that failed.
      failure_ = result;
      firstLost_ = start;
    }
    return result;
  }
  // The compressed bytes are written later, on the encoder's thread.
  const avi::Status result =
      encoder_->Submit(start, static_cast<const std::uint8_t*>(buffer), gdi::DibStride(input_.biWidth, 24),
                       input_.biHeight < 0, options_.roomAfterPictures);
  // This counts the picture as accepted, not as stored. bytesWritten stays 0 on this path because
  // the compressed size is not known yet.
  if (result == avi::AVIERR_OK && samplesWritten) *samplesWritten = 1;
  return result;
}

// Ends the stream for good: later SetFormat and Write calls return AVIERR_BADHANDLE. A second
// Finish returns AVIERR_OK even if the first one failed, so the first result is the one to keep.
avi::Status CompressedStream::Finish() {
  if (finished_) return avi::AVIERR_OK;
  finished_ = true;
  avi::Status first = avi::AVIERR_OK;
  if (encoder_) {
    // The encoder must finish while source_ is still held, as its last frames are written there.
    // Its lost sample is copied before the reset destroys it.
    first = encoder_->Finish();
    lostAtFinish_ = encoder_->FirstLostSample();
    encoder_.reset();
  }
  const avi::Status released = source_.Release();
  // The encoder's failure comes first in time and wins over one from releasing the source.
  return !first.ok() ? first : released;
}

}  // namespace

// Gives -1 for an empty handle and for streams of other kinds, as well as when nothing was lost.
long FirstLostSample(const avi::StreamHandle& compressed) {
  const auto* stream = dynamic_cast<const CompressedStream*>(compressed.get());
  return stream ? stream->FirstLostSample() : -1;
}

avi::Status ReleaseCompressedStream(avi::StreamHandle* compressed, long* firstLostSample) {
  *firstLostSample = -1;
  auto* stream = dynamic_cast<CompressedStream*>(compressed->get());
  // Any other stream, or an empty handle, is simply released, and the lost sample stays -1.
  if (!stream) return compressed->Release();
  // Finished here (finishing twice does nothing) so that the answer is read before the stream goes.
  const avi::Status finished = stream->Finish();
  *firstLostSample = stream->FirstLostSample();
  const avi::Status released = compressed->Release();
  // The release may succeed after a failed finish, so the finish's error is the one returned.
  return !finished.ok() ? finished : released;
}

// The function-level try covers the allocation of the stream: running out of memory becomes
// AVIERR_MEMORY, with *compressed already emptied.
avi::Status MakeCompressedStream(avi::StreamHandle* compressed, const avi::StreamHandle& source,
                                  const CompressOptions& options) try {
  if (!compressed) return avi::AVIERR_BADPARAM;
  *compressed = avi::StreamHandle();
  if (!source) return avi::AVIERR_BADHANDLE;
  avi::StreamInfo info;
  // Only a source that says it is something other than video is refused here; one whose Info fails
  // is let through.
  if (source->Info(&info) == avi::AVIERR_OK && info.fccType != avi::streamtypeVIDEO) return avi::AVIERR_UNSUPPORTED;
  const CompressorEntry* entry = nullptr;
  // Both 0 and 'DIB ' choose uncompressed output and leave entry null, which the stream's methods
  // test for. Any other code must name an installed compressor.
  if (options.fccHandler != 0 && options.fccHandler != kDibHandler) {
    entry = FindInstalledCompressor(options.fccHandler);
    if (!entry) return avi::AVIERR_NOCOMPRESSOR;
  }
  *compressed = avi::StreamHandle(std::make_shared<CompressedStream>(source, entry, options));
  return avi::AVIERR_OK;
} catch (const std::bad_alloc&) {
  return avi::AVIERR_MEMORY;
}

}  // namespace codec
