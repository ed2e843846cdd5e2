#include "platform/media/video_source.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "platform/avi/avi_types.h"
#include "platform/codec/codec_results.h"
#include "platform/codec/ffmpeg_handles.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/codec/picture_converter.h"
#include "platform/media/demuxer.h"
#include "platform/media/media_errors.h"

namespace media {

namespace {

constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 64ll << 20;
constexpr int kMaxRate = 1000;  // frames a second

// How a player shows the coded pictures, from the stream's display matrix as ffmpeg's CLI applies
// it (its autorotate): turned clockwise by a quarter turn, then mirrored left to right where the
// matrix flips them (a vertical flip is a half turn and a mirror).
struct Orientation {
  int rotation = 0;        // 0, 90, 180, 270
  bool mirrored = false;
  int statedRotation = 0;  // the matrix's own turn, in whole degrees clockwise from 0 to 359
};

Orientation OrientationOf(const AVStream& stream) {
  Orientation o;
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  std::int32_t m[9];
  if (!data || size < sizeof m) return o;
  std::memcpy(m, data, sizeof m);
  // A matrix that mirrors (its determinant is negative) is a turn followed by a mirror: its first
  // column negated leaves the turn.
  o.mirrored = static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3] < 0;
  if (o.mirrored)
    for (const int i : {0, 3}) m[i] = m[i] == INT32_MIN ? INT32_MAX : -m[i];
  const double counterClockwise = av_display_rotation_get(m);
  if (std::isnan(counterClockwise)) return Orientation{};
  // Whole degrees, as ffmpeg's CLI takes them.
  int turn = static_cast<int>(std::lround(-counterClockwise) % 360);
  if (turn < 0) turn += 360;
  o.statedRotation = turn;
  // The nearest quarter turn; halfway between two, the one that keeps the frame's shape (0 or
  // 180), as ffmpeg's own turn by such an angle keeps the frame's size.
  int quarters = turn / 90;
  const int rest = turn % 90;
  if (rest > 45 || (rest == 45 && quarters % 2 == 1)) ++quarters;
  o.rotation = quarters % 4 * 90;
  return o;
}

// Turns a top-down picture of width × height clockwise by `rotation`, then mirrors it where
// asked, into bottom-up rows.
void TurnInto(const std::uint8_t* src, std::int64_t srcStride, int width, int height, int rotation, bool mirrored,
              std::uint8_t* dst, std::int64_t dstStride, int dstWidth, int dstHeight) {
  for (int y = 0; y < dstHeight; ++y) {
    // Shown row y (from the top) lies bottom-up at stored row dstHeight - 1 - y.
    std::uint8_t* out = dst + static_cast<std::int64_t>(dstHeight - 1 - y) * dstStride;
    for (int shownX = 0; shownX < dstWidth; ++shownX) {
      const int x = mirrored ? dstWidth - 1 - shownX : shownX;  // in the turned picture
      int sx, sy;
      switch (rotation) {
        case 90: sx = y; sy = height - 1 - x; break;
        case 180: sx = width - 1 - x; sy = height - 1 - y; break;
        case 270: sx = width - 1 - y; sy = x; break;
        default: sx = x; sy = y; break;
      }
      std::memcpy(out + shownX * 3, src + sy * srcStride + sx * 3, 3);
    }
  }
}

// Where the stream's frames end as the file's header says, in seconds: the stream's own duration
// (MP4, MOV), or the DURATION tag Matroska writers put on each track; NaN where neither is given
// (the container's duration may be the audio's, and MPEG-TS's is guessed from the file's end).
// In floating point: a hostile header's numbers cannot overflow.
double DeclaredEnd(const AVStream& stream) {
  const double unit = av_q2d(stream.time_base);
  if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE)
    return (stream.start_time != AV_NOPTS_VALUE ? static_cast<double>(stream.start_time) * unit : 0.0) +
           static_cast<double>(stream.duration) * unit;
  const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
  int h = 0, m = 0;
  double sec = 0;
  if (!tag || std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &sec) != 3 || h < 0 || m < 0 || sec < 0) return NAN;
  return h * 3600.0 + m * 60.0 + sec;
}

}  // namespace

struct VideoSource::State {
  InputPtr input;
  int stream = -1;
  codec::CodecContextPtr decoder;
  codec::PacketPtr packet;
  codec::FramePtr frame;
  codec::PictureConverter converter;
  std::vector<std::uint8_t> coded;  // the picture as coded, top-down, before it is turned
  std::int64_t start = 0;           // the container's start, in the stream's unit
  std::int64_t lastPts = AV_NOPTS_VALUE;
  long delivered = 0;               // frames given out
  long declaredFrames = 0;          // the container's count of the stream's frames; 0: none
  std::int64_t frameTicks = 1;      // one frame at the average rate, in the stream's unit
  std::optional<JoinedTimes> joints;
  // Where the header says the stream's frames end, in seconds as its timestamps count; NaN where
  // it does not say.
  double declaredEnd = NAN;
  bool draining = false, ended = false, readFailed = false;
};

VideoSource::VideoSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoSource::~VideoSource() = default;

platform::Result<std::unique_ptr<VideoSource>> VideoSource::Open(const std::string& path, int videoStream) {
  return Open(TRY(OpenSourceFile(path)), videoStream);
}

platform::Result<std::unique_ptr<VideoSource>> VideoSource::Open(const SourceFile& file, int videoStream) {
  using platform::Error;
  std::string warning;
  auto state = std::make_unique<State>();
  state->input = TRY(OpenInput(file, &warning));
  AVFormatContext* input = state->input.get();
  const std::string container = ContainerName(*input);
  state->stream = NthStream(*input, AVMEDIA_TYPE_VIDEO, videoStream);
  if (state->stream < 0) {
    if (videoStream == 0) return Error(MEDIA_E_NO_STREAM, "the " + container + " file has no video stream");
    return Error(MEDIA_E_NO_STREAM, "the " + container + " file has no video stream " + std::to_string(videoStream));
  }
  AVStream* stream = input->streams[state->stream];
  const AVCodecParameters* par = stream->codecpar;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != state->stream && input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      input->streams[i]->discard = AVDISCARD_ALL;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec)
    return Error(codec::CODEC_E_NODECODER, std::string("no decoder for the ") + avcodec_get_name(par->codec_id) + " video");
  const std::string size = "(" + std::to_string(par->width) + " x " + std::to_string(par->height) + ")";
  if (par->width <= 0 || par->height <= 0) return Error(MEDIA_E_PICTURE_SIZE, "the video's picture has no size " + size);
  if (par->width > kMaxSide || par->height > kMaxSide || std::int64_t{par->width} * par->height > kMaxPixels)
    return Error(MEDIA_E_PICTURE_SIZE, "the video's picture is too large " + size);

  state->decoder.reset(avcodec_alloc_context3(codec));
  state->packet.reset(av_packet_alloc());
  state->frame.reset(av_frame_alloc());
  if (!state->decoder || !state->packet || !state->frame) return Error(MEDIA_E_MEMORY, "not enough memory for the decoder");
  avcodec_parameters_to_context(state->decoder.get(), par);
  state->decoder->pkt_timebase = stream->time_base;
  state->decoder->thread_count = 0;
  state->decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  {
    codec::LogCapture said;
    if (const int ok = avcodec_open2(state->decoder.get(), codec, nullptr); ok < 0)
      return Error(codec::CODEC_E_NODECODER, std::string("the ") + codec->name + " decoder cannot open the video: " +
                                                 (said.Text().empty() ? codec::AvErrorText(ok) : said.Text()));
  }

  VideoFacts facts;
  const Orientation orientation = OrientationOf(*stream);
  facts.rotation = orientation.rotation;
  facts.mirrored = orientation.mirrored;
  facts.statedRotation = orientation.statedRotation;
  const bool turned = facts.rotation == 90 || facts.rotation == 270;
  facts.width = turned ? par->height : par->width;
  facts.height = turned ? par->width : par->height;
  facts.timeNum = stream->time_base.num;
  facts.timeDen = stream->time_base.den;
  AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                     : stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  // A header's rate past any camera's is no rate a constant-rate output can be written at: each
  // frame would fill thousands of its slots.
  if (av_cmp_q(rate, AVRational{kMaxRate, 1}) > 0) {
    const AVRational guessed = stream->r_frame_rate;
    rate = guessed.num > 0 && guessed.den > 0 && av_cmp_q(guessed, AVRational{kMaxRate, 1}) <= 0 ? guessed
                                                                                                : AVRational{kMaxRate, 1};
  }
  facts.rateNum = rate.num;
  facts.rateDen = rate.den;
  if (stream->nb_frames > 0) {
    facts.framesEstimate = static_cast<long>(stream->nb_frames);
  } else {
    const std::int64_t duration = stream->duration != AV_NOPTS_VALUE
                                      ? av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q)
                                      : input->duration;
    if (duration > 0)
      facts.framesEstimate = static_cast<long>(av_rescale_q(duration, AV_TIME_BASE_Q, av_inv_q(rate)));
  }
  facts.container = container;
  facts.warning = warning;
  facts.codec = avcodec_get_name(par->codec_id);
  if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format)))
    facts.bitDepth = d->comp[0].depth;
  if (input->start_time != AV_NOPTS_VALUE) state->start = av_rescale_q(input->start_time, AV_TIME_BASE_Q, stream->time_base);
  state->frameTicks = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
  state->joints.emplace(*input, stream->time_base, state->start);
  state->declaredEnd = DeclaredEnd(*stream);
  state->declaredFrames = stream->nb_frames > 0 && stream->nb_frames < LONG_MAX ? static_cast<long>(stream->nb_frames) : 0;

  std::unique_ptr<VideoSource> source(new VideoSource(std::move(state)));
  source->facts_ = facts;
  return source;
}

// The end of the frames: a file that breaks off, or whose frames end well before the time its
// header gives them (a copy that stopped), is cut off; the frames before are there all the same.
platform::Result<bool> VideoSource::EndOfFrames() {
  State& s = *state_;
  if (s.ended) return false;
  s.ended = true;
  // Without a frame, the stream's frames end where they would begin. Joints taken out of the
  // times are put back: the header counts the file's own times.
  const double unit = av_q2d(s.input->streams[s.stream]->time_base);
  const double frame = static_cast<double>(s.frameTicks) * unit;
  const double last =
      (s.lastPts != AV_NOPTS_VALUE ? static_cast<double>(s.lastPts) - static_cast<double>(s.joints->Moved())
                                   : static_cast<double>(s.start - s.frameTicks)) *
      unit;
  const double shortBy = s.declaredEnd - (last + frame);  // NaN: not known, never short
  // Two frames, and a quarter of a second: more than rounding and a last frame's own duration.
  // Every frame the container counts is there, whatever their times say: not cut off.
  const bool short_ = shortBy > 2 * frame && shortBy > 0.25 && (s.declaredFrames == 0 || s.delivered < s.declaredFrames);
  if (s.readFailed || short_) return platform::Error(avi::AVIERR_CUTOFF, "the file is cut off").As(avi::AVIERR_FILEREAD);
  return false;
}

platform::Result<bool> VideoSource::Next(std::uint8_t* rows, std::int64_t stride, std::int64_t* pts) {
  State& s = *state_;
  AVFrame* frame = s.frame.get();
  for (;;) {
    if (s.ended) return false;
    const int got = avcodec_receive_frame(s.decoder.get(), frame);
    if (got == 0) {
      if (frame->width <= 0 || frame->height <= 0) {
        av_frame_unref(frame);
        continue;
      }
      std::int64_t t = frame->best_effort_timestamp;
      if (t == AV_NOPTS_VALUE) t = s.lastPts == AV_NOPTS_VALUE ? s.start : s.lastPts + s.frameTicks;
      else t = s.joints->Follow(t, frame->pkt_duration > 0 ? frame->pkt_duration : s.frameTicks);
      s.lastPts = t;
      *pts = t - s.start;
      // The coded picture, scaled to the stream's size should a frame of another size come.
      const int codedWidth = facts_.rotation % 180 ? facts_.height : facts_.width;
      const int codedHeight = facts_.rotation % 180 ? facts_.width : facts_.height;
      if (!s.converter.Prepare(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), codedWidth,
                               codedHeight, AV_PIX_FMT_BGR24, codec::DecodedColorimetry(*frame))) {
        av_frame_unref(frame);
        return platform::Error(codec::CODEC_E_DECODE, "the video's pictures cannot be converted");
      }
      if (facts_.rotation == 0 && !facts_.mirrored) {
        // Straight into the caller's bottom-up rows.
        s.converter.ConvertToPacked(frame->data, frame->linesize, rows + (facts_.height - 1) * stride, -stride);
      } else {
        const std::int64_t codedStride = std::int64_t{codedWidth} * 3;
        s.coded.resize(static_cast<std::size_t>(codedStride * codedHeight + codec::kPackedPadding));
        s.converter.ConvertToPacked(frame->data, frame->linesize, s.coded.data(), codedStride);
        TurnInto(s.coded.data(), codedStride, codedWidth, codedHeight, facts_.rotation, facts_.mirrored, rows, stride,
                 facts_.width, facts_.height);
      }
      av_frame_unref(frame);
      ++s.delivered;
      return true;
    }
    if (got == AVERROR_EOF) return EndOfFrames();
    if (got != AVERROR(EAGAIN)) continue;  // a picture the decoder could not make: the next one
    if (s.draining) return EndOfFrames();
    // The decoder wants more: the next packet of the stream, or the end.
    const int read = av_read_frame(s.input.get(), s.packet.get());
    if (read == AVERROR_EOF) {
      avcodec_send_packet(s.decoder.get(), nullptr);
      s.draining = true;
      continue;
    }
    if (read < 0) {
      if (read == AVERROR(EAGAIN)) continue;
      // What was read is shown; a file that breaks off is a cut-off file, as players play it.
      s.readFailed = true;
      avcodec_send_packet(s.decoder.get(), nullptr);
      s.draining = true;
      continue;
    }
    if (s.packet->stream_index == s.stream) avcodec_send_packet(s.decoder.get(), s.packet.get());
    av_packet_unref(s.packet.get());
  }
}

}  // namespace media
