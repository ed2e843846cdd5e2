#include "platform/codec/video_encoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include "platform/codec/codec_results.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/codec/riff_codec_tags.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {

namespace {

double QualityFraction(const CompressorEntry& entry, std::uint32_t quality) {
  if (quality > 10000) quality = entry.defaultQuality;
  return quality / 10000.0;
}

// Quality 0..10000 as a quantiser scale 31..1: squared, so that the upper half of the range,
// where people choose, spreads over the scales that look good (7500 gives 3, 5000 gives 9).
int QuantiserScale(double quality) {
  const double q = 1.0 + 30.0 * (1.0 - quality) * (1.0 - quality);
  return std::clamp(static_cast<int>(std::lround(q)), 1, 31);
}

struct Configured {
  CodecContextPtr context;
  int frameQuality = 0;
};

Configured Configure(const AVCodec* encoder, const CompressorEntry& entry, const EncoderSettings& s, int width,
                     int height) {
  Configured out;
  out.context.reset(avcodec_alloc_context3(encoder));
  AVCodecContext* c = out.context.get();
  if (!c) return out;
  c->width = width;
  c->height = height;
  c->pix_fmt = entry.format;
  // The frame rate only steers rate control and is not stored by AVI codecs beyond their own
  // headers, which MPEG-4 limits to 16-bit numbers: the nearest such fraction does. A header's
  // rate beyond what encoders take is brought to the nearest one they do, from one frame an
  // hour to 65535 a second: a time base that reduces to 0 is refused, and Xvid divides by zero
  // below a frame in about 18 hours.
  int num = 1, den = 25;
  if (s.frameScale && s.frameRate) {
    const std::uint64_t scale = s.frameScale, rate = s.frameRate;
    if (scale > rate * 3600) {
      num = 3600, den = 1;
    } else if (rate > scale * 65535) {
      num = 1, den = 65535;
    } else {
      av_reduce(&num, &den, static_cast<std::int64_t>(scale), static_cast<std::int64_t>(rate), 65535);
    }
  }
  c->time_base = AVRational{num, den};
  c->framerate = AVRational{den, num};
  if (s.timeNum > 0 && s.timeDen > 0) {
    // Timestamps in the container's unit: the frames keep their own times.
    int tn = 1, td = 1;
    av_reduce(&tn, &td, s.timeNum, s.timeDen, INT_MAX);
    c->time_base = AVRational{tn, td};
  }
  if (s.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  c->max_b_frames = 0;  // AVI keeps no timestamps: frames stay in their order
  c->thread_count = std::max(0, s.threads);  // libavcodec's own threads where the encoder has them
  c->sample_aspect_ratio = AVRational{1, 1};
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(entry.format);
  if (layout && !(layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) {
    // Said where the codec can say it (H.264 VUI), so that players use the same matrix.
    const YuvColorimetry colours = EncodingColorimetry(entry.format, width, height);
    const ColorTags tags = EncodingColorTags(entry.format, width, height);
    c->color_range = colours.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->colorspace = tags.space;
    c->color_primaries = tags.primaries;
    c->color_trc = tags.transfer;
  }

  const bool byRate = entry.dataRate && s.bytesPerSecond > 0;
  if (byRate) {
    c->bit_rate = static_cast<std::int64_t>(s.bytesPerSecond) * 8;
    c->bit_rate_tolerance = static_cast<int>(std::min<std::int64_t>(c->bit_rate, INT_MAX));
  }
  const double quality = QualityFraction(entry, s.quality);
  switch (entry.quality) {
    case QualityControl::QScale:
      if (!byRate) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = QuantiserScale(quality) * FF_QP2LAMBDA;
        out.frameQuality = c->global_quality;
      }
      break;
    case QualityControl::FrameLambda:
      out.frameQuality = QuantiserScale(quality) * FF_QP2LAMBDA;
      break;
    case QualityControl::Crf:
      // Set as a number: a text would be parsed in the process's locale, and Qt sets it. A
      // constant quality has no bit rate (libvpx would otherwise aim at its default one).
      if (!byRate) {
        av_opt_set_double(c->priv_data, "crf", 51.0 * (1.0 - quality), 0);
        c->bit_rate = 0;
      }
      break;
    case QualityControl::None:
      break;
  }

  if (entry.options) av_set_options_string(c, entry.options, "=", ":");

  // Without a chosen interval the compressor's own one, as the dialog shows it: some encoders
  // (x264) would otherwise keep an interval of their own that nobody asked for.
  {
    const std::uint32_t asked = s.keyFrameEvery >= 1 ? s.keyFrameEvery : entry.defaultKeyFrameEvery;
    const int every = static_cast<int>(std::clamp<std::uint32_t>(asked, 1u, 1u << 20));
    switch (entry.keyFrames) {
      case KeyFrameControl::GopSize: c->gop_size = every; break;
      case KeyFrameControl::KeyintMin: c->keyint_min = every; break;
      case KeyFrameControl::KeyintMinPlusOne: c->keyint_min = every - 1; break;
      case KeyFrameControl::EveryFrame: break;
    }
  }
  return out;
}

}  // namespace

VideoEncoder::~VideoEncoder() = default;

platform::Result<std::unique_ptr<VideoEncoder>> VideoEncoder::Open(const CompressorEntry& entry,
                                                                   const EncoderSettings& settings) try {
  InstallLibraryLog();
  const std::string name = std::string("the ") + entry.name + " compressor";
  const std::string size = std::to_string(settings.width) + " x " + std::to_string(settings.height);
  const AVCodec* encoder = avcodec_find_encoder_by_name(entry.encoder);
  if (!encoder) return avi::Error(avi::AVIERR_NOCOMPRESSOR, name + " is not installed");
  if (entry.evenSize && (settings.width % 2 || settings.height % 2))
    return avi::Error(CODEC_E_BADSIZE, name + " needs an even width and height (" + size + ")");
  std::unique_ptr<VideoEncoder> self(new VideoEncoder);
  self->entry_ = &entry;
  Configured configured = Configure(encoder, entry, settings, settings.width, settings.height);
  self->packet_.reset(av_packet_alloc());
  if (!configured.context || !self->packet_)
    return avi::Error(avi::AVIERR_MEMORY, "not enough memory to start " + name);
  int opened;
  std::string said;
  {
    LogCapture capture;
    opened = avcodec_open2(configured.context.get(), encoder, nullptr);
    said = capture.Text();
  }
  if (opened < 0) {
    if (said.empty()) said = AvErrorText(opened);
    // Whether the size is what it refuses: the same settings at a size every codec takes.
    Configured probe = Configure(encoder, entry, settings, 64, 48);
    bool otherSizeOpens = false;
    if (probe.context) {
      LogCapture quiet;
      otherSizeOpens = avcodec_open2(probe.context.get(), encoder, nullptr) >= 0;
    }
    if (otherSizeOpens) return avi::Error(CODEC_E_BADSIZE, name + " cannot take pictures of " + size + " (" + said + ")");
    return avi::Error(avi::AVIERR_COMPRESSOR, name + " could not be started (" + said + ")");
  }
  self->context_ = std::move(configured.context);
  self->frameQuality_ = configured.frameQuality;
  self->fourcc_ = FourCCForWriting(*self->context_);
  const std::int64_t stride = gdi::DibStride(settings.width, 24);
  self->inputBytes_ = stride * settings.height;
  if (!self->converter_.Prepare(settings.width, settings.height, AV_PIX_FMT_BGR24, settings.width, settings.height,
                                entry.format, EncodingColorimetry(entry.format, settings.width, settings.height),
                                PictureConverter::Purpose::Encoding))
    return avi::Error(avi::AVIERR_COMPRESSOR, "the pictures cannot be converted for " + name + " (" + size + ")");
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(entry.format);
  if (layout && !(layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && settings.threads != 1) {
    self->threadedConverter_ = std::make_unique<PictureConverter>();
    if (!self->threadedConverter_->Prepare(settings.width, settings.height, AV_PIX_FMT_BGR24, settings.width,
                                           settings.height, entry.format,
                                           EncodingColorimetry(entry.format, settings.width, settings.height),
                                           PictureConverter::Purpose::Encoding, std::max(0, settings.threads)))
      self->threadedConverter_.reset();  // the one-thread conversion does
  }
  return self;
} catch (const std::bad_alloc&) {
  return avi::Error(avi::AVIERR_MEMORY, "not enough memory to start the compressor");
}

platform::Status VideoEncoder::Parameters(AVCodecParameters* parameters) const {
  if (const int copied = avcodec_parameters_from_context(parameters, context_.get()); copied < 0)
    return avi::Error(avi::AVIERR_MEMORY, "the compressed stream cannot be described: " + AvErrorText(copied));
  parameters->codec_tag = fourcc_;
  return platform::Ok();
}

AVFrame* VideoEncoder::WritableFrame(const AVFrame* busy) {
  // Encoders with frame threads keep pictures for a while: take one they let go of.
  for (FramePtr& frame : frames_)
    if (frame.get() != busy && av_frame_is_writable(frame.get())) return frame.get();
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = context_->pix_fmt;
  frame->width = context_->width;
  frame->height = context_->height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  frames_.push_back(std::move(frame));
  return frames_.back().get();
}

avi::Status VideoEncoder::Drain(const Deliver& deliver) {
  avi::Status first = avi::AVIERR_OK;
  for (;;) {
    const int got = avcodec_receive_packet(context_.get(), packet_.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) return !first.ok() ? first : avi::Error(CODEC_E_ENCODE, "the compressor failed: " + AvErrorText(got));
    const AVPacket& p = *packet_;
    Packet packet;
    packet.data = p.data;
    packet.size = p.size;
    packet.pts = p.pts != AV_NOPTS_VALUE ? p.pts : lastTime_;
    packet.dts = p.dts != AV_NOPTS_VALUE ? p.dts : packet.pts;
    packet.duration = p.duration;
    packet.key = (p.flags & AV_PKT_FLAG_KEY) != 0;
    packet.owner = &p;
    const avi::Status written = deliver(packet);
    if (first.ok()) first = written;
    av_packet_unref(packet_.get());
  }
  return first;
}

avi::Status VideoEncoder::Encode(std::int64_t time, const std::uint8_t* rows, std::int64_t stride, bool topDown,
                                  const Deliver& deliver) {
  if (flushed_) return CODEC_E_ENCODE;
  if (stride * context_->height != inputBytes_) return avi::AVIERR_BADSIZE;
  AVFrame* frame = Prepare(time, rows, stride, topDown, false);
  if (!frame) return avi::AVIERR_MEMORY;
  return Compress(frame, deliver);
}

AVFrame* VideoEncoder::Prepare(std::int64_t time, const std::uint8_t* rows, std::int64_t stride, bool topDown,
                               bool roomAfter, const AVFrame* busy) try {
  const int height = context_->height;
  if (stride <= 0 || stride * height != inputBytes_) return nullptr;
  AVFrame* frame = WritableFrame(busy);
  if (!frame) return nullptr;
  const std::uint8_t* top = topDown ? rows : rows + (height - 1) * stride;
  if (roomAfter && threadedConverter_) {
    if (!threadedConverter_->ConvertFrame(top, topDown ? stride : -stride, frame)) return nullptr;
  } else {
    converter_.ConvertFromPacked(top, topDown ? stride : -stride, frame->data, frame->linesize);
  }
  frame->pts = time;
  frame->quality = frameQuality_;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  return frame;
} catch (const std::bad_alloc&) {
  return nullptr;
}

avi::Status VideoEncoder::Compress(AVFrame* frame, const Deliver& deliver) {
  if (flushed_) return CODEC_E_ENCODE;
  lastTime_ = frame->pts;
  if (const int sent = avcodec_send_frame(context_.get(), frame); sent < 0) {
    const avi::Status drained = Drain(deliver);
    return !drained.ok() ? drained : avi::Error(CODEC_E_ENCODE, "the compressor failed: " + AvErrorText(sent));
  }
  return Drain(deliver);
}

avi::Status VideoEncoder::Flush(const Deliver& deliver) {
  if (flushed_) return avi::AVIERR_OK;
  flushed_ = true;
  avcodec_send_frame(context_.get(), nullptr);
  return Drain(deliver);
}

}  // namespace codec
