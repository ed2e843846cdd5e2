/*
 * Passes pictures to a packet sink along one of two paths, chosen when the compressor is made:
 * without a table entry the rows go to the sink on the caller's thread, with one they are
 * submitted to an encoder thread whose packets the sink receives. Opening begins the sink first
 * and stores its pointer last, so a write before a successful open is refused. Each path keeps its
 * own record of the first failure and the time where the stream ends.
 */
#include "platform/codec/frame_compressor.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/codec_results.h"
#include "platform/codec/compressor_table.h"
#include "platform/codec/encoder_thread.h"
#include "platform/codec/ffmpeg_handles.h"
#include "platform/codec/picture_converter.h"
#include "platform/codec/video_encoder.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {

static_assert(kPictureSlack >= kPackedPadding, "the slack must cover swscale's reads past a picture");

namespace {

constexpr avi::FourCC kDibHandler = avi::MakeFourCC('D', 'I', 'B', ' ');

}  // namespace

// Rows are padded to 4 bytes: 5 pixels take 15 bytes and a stride of 16, so 3 such rows make 48
// bytes.
std::int64_t PictureFormat::Stride() const { return gdi::DibStride(width, 24); }

TimeBase CompressorTimeUnit(TimeBase unit) {
  // Both terms must fit 16 bits: 1001/30000 passes unchanged, while 1/90000 falls back to 1/1000,
  // as does a zero or negative term.
  if (unit.num <= 0 || unit.den <= 0 || unit.num > 65535 || unit.den > 65535) return TimeBase{1, 1000};
  return unit;
}

platform::Result<std::unique_ptr<FrameCompressor>> FrameCompressor::Make(const CompressOptions& options) try {
  std::unique_ptr<FrameCompressor> self(new FrameCompressor);
  self->options_ = options;
  if (options.fccHandler != 0 && options.fccHandler != kDibHandler) {
    self->entry_ = FindInstalledCompressor(options.fccHandler);
    // A null entry_ means uncompressed, so an unknown FourCC must fail here or its pictures would
    // be written raw.
    if (!self->entry_) return platform::Status(avi::AVIERR_NOCOMPRESSOR).error();
  }
  return self;
} catch (const std::bad_alloc&) {
  return platform::Status(avi::AVIERR_MEMORY).error();
}

// The status is dropped here; a caller that needs the last failure calls Finish itself first,
// while the sink still exists.
FrameCompressor::~FrameCompressor() { Finish(); }

avi::FourCC FrameCompressor::Handler() const { return handler_ ? handler_ : entry_ ? entry_->fourcc : 0; }

std::string FrameCompressor::Name() const {
  return std::string("the ") + (entry_ ? entry_->name : kFullFramesName) + " compressor";
}

platform::Status FrameCompressor::Open(const PictureFormat& format, TimeBase unit, TimeBase rate, PacketSink& sink) {
  format_ = format;
  if (!entry_) return BeginUncompressed(unit, rate, sink);
  return OpenEncoder(unit, rate, sink);
}

platform::Status FrameCompressor::BeginUncompressed(TimeBase unit, TimeBase rate, PacketSink& sink) {
  ParametersPtr parameters(avcodec_parameters_alloc());
  if (!parameters) return avi::Error(avi::AVIERR_MEMORY, "not enough memory to start " + Name());
  AVCodecParameters& p = *parameters;
  p.codec_type = AVMEDIA_TYPE_VIDEO;
  p.codec_id = AV_CODEC_ID_RAWVIDEO;
  p.codec_tag = 0;
  p.format = AV_PIX_FMT_BGR24;
  p.width = format_.width;
  p.height = format_.height;
  p.bits_per_coded_sample = 24;
  if (!format_.topDown) {
    // The parameters' release function frees this block too, so it has to come from FFmpeg's
    // allocator. The size counts the mark's terminating zero (9 bytes in all), and the zeroed
    // padding after it is what libavcodec requires behind extradata.
    p.extradata = static_cast<std::uint8_t*>(av_mallocz(sizeof kBottomUpMark + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p.extradata) return avi::Error(avi::AVIERR_MEMORY, "not enough memory to start " + Name());
    std::memcpy(p.extradata, kBottomUpMark, sizeof kBottomUpMark);
    p.extradata_size = sizeof kBottomUpMark;
  }
  TRY(sink.Begin(p, unit, rate));
  sink_ = &sink;
  return platform::Ok();
}

platform::Status FrameCompressor::OpenEncoder(TimeBase unit, TimeBase rate, PacketSink& sink) {
  EncoderSettings settings;
  settings.width = format_.width;
  settings.height = format_.height;
  // The rate is num / den frames a second, so 30000/1001 gives a scale of 1001 and a rate of
  // 30000.
  settings.frameScale = static_cast<std::uint32_t>(rate.den);
  settings.frameRate = static_cast<std::uint32_t>(rate.num);
  const PacketSink::Needs needs = sink.EncoderNeeds();
  // A stream that keeps times gets them in its unit, the rate only their average; otherwise the
  // times count frames at the rate.
  if (needs.keepsTimes) {
    settings.timeNum = unit.num;
    settings.timeDen = unit.den;
  }
  settings.globalHeader = needs.globalHeader;
  settings.quality = options_.dwQuality;
  // Interval and data rate count only with their flag set; otherwise the defaults of
  // EncoderSettings stay.
  if (options_.dwFlags & AVICOMPRESSF_KEYFRAMES) settings.keyFrameEvery = options_.dwKeyFrameEvery;
  if (options_.dwFlags & AVICOMPRESSF_DATARATE) settings.bytesPerSecond = options_.dwBytesPerSecond;
  settings.threads = options_.threads;
  std::unique_ptr<VideoEncoder> encoder = TRY(VideoEncoder::Open(*entry_, settings));
  ParametersPtr parameters(avcodec_parameters_alloc());
  if (!parameters) return avi::Error(avi::AVIERR_MEMORY, "not enough memory to start " + Name());
  TRY(encoder->Parameters(parameters.get()));
  TRY(sink.Begin(*parameters, unit, rate));
  // Taken now because the encoder is moved into its thread below. The sink has begun by this
  // point, as the thread may write to it once started.
  handler_ = encoder->fourcc();
  // Packets are written into the sink on the encoder's thread, while the caller makes the next
  // picture; nothing else writes into it until Finish.
  encoder_ = EncoderThread::Start(std::move(encoder), [&sink](const Packet& packet) { return sink.Write(packet); });
  if (!encoder_) return avi::Error(avi::AVIERR_MEMORY, "not enough memory to start " + Name());
  sink_ = &sink;
  return platform::Ok();
}

platform::Status FrameCompressor::Write(std::int64_t time, const std::uint8_t* rows) {
  if (!sink_) return CODEC_E_NOFORMAT;
  if (encoder_)
    return encoder_->Submit(time, rows, format_.Stride(), format_.topDown, options_.roomAfterPictures);
  // Nothing is written after a failure: the stream ends before the first picture lost.
  if (!failure_.ok()) return failure_;
  // Uncompressed pictures are not reordered and each stands alone, hence equal pts and dts and the
  // key flag. The packet only borrows the rows.
  Packet packet;
  packet.data = rows;
  packet.size = static_cast<int>(format_.Bytes());
  packet.pts = packet.dts = time;
  packet.key = true;
  if (platform::Status written = sink_->Write(packet); !written.ok()) {
    failure_ = written;
    firstLost_ = time;
    return written;
  }
  return platform::Ok();
}

// Uncompressed writes report their failure at once, so nothing is left to tell here.
platform::Status FrameCompressor::Finish() { return encoder_ ? encoder_->Finish() : platform::Ok(); }

std::int64_t FrameCompressor::FirstLostTime() const { return encoder_ ? encoder_->FirstLostTime() : firstLost_; }

}  // namespace codec
