#include "platform/media/muxer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "platform/avi/avi_types.h"
#include "platform/codec/encoded_sink.h"
#include "platform/codec/ffmpeg_log.h"

namespace media {

namespace {

const char* MuxerName(Container container) {
  switch (container) {
    case Container::Mkv: return "matroska";
    case Container::Mp4: return "mp4";
    case Container::Mov: return "mov";
    case Container::WebM: return "webm";
    case Container::Avi: break;
  }
  return nullptr;
}

// `said`: what the library logged about it, the more telling reason where there is one.
platform::Error Failed(const char* what, int code, const std::string& said = {}) {
  return platform::Error(avi::AVIERR_FILEWRITE, std::string(what) + ": " + (said.empty() ? codec::AvErrorText(code) : said));
}

}  // namespace

struct Muxer::State {
  std::mutex mutex;
  AVFormatContext* output = nullptr;
  std::string path;
  Container container = Container::Mkv;
  int video = -1;
  AVRational videoTicks{1, 25};
  std::int64_t frameTicks = 1;
  std::vector<AVRational> audioSource;  // each audio stream's source unit
  std::vector<int> audioIndex;
  bool started = false, finished = false;
  platform::Status failure;

  ~State() {
    if (output) {
      if (output->pb) avio_closep(&output->pb);
      avformat_free_context(output);
    }
  }
  // The first failure is the one every later call gives back.
  platform::Status Fail(platform::Error error) {
    if (failure.ok()) failure = std::move(error);
    return failure;
  }
  // After a packet the muxer took: what it wrote goes to the file now, not when the file's
  // buffer fills (a full disk is told at the packet it failed at, not at the end), and a write
  // that failed there is this packet's failure.
  platform::Status Written(const char* what, int code, const std::string& said) {
    if (code >= 0 && output->pb) {
      avio_flush(output->pb);
      if (output->pb->error < 0) code = output->pb->error;
    }
    if (code < 0) return Fail(Failed(what, code, said));
    return platform::Ok();
  }
};

namespace {

// The video stream as the compressing stream sees it: packets in, timestamps kept.
class MuxedVideo : public codec::EncodedVideoSink {
 public:
  MuxedVideo(std::shared_ptr<Muxer::State> state, std::int64_t rateNum, std::int64_t rateDen)
      : state_(std::move(state)), rateNum_(rateNum), rateDen_(rateDen) {}

  Needs EncoderNeeds() const override {
    Needs needs;
    needs.globalHeader = (state_->output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    needs.rateNum = rateNum_;
    needs.rateDen = rateDen_;
    return needs;
  }
  avi::Status SetEncoder(const AVCodecContext& encoder) override {
    std::lock_guard lock(state_->mutex);
    AVStream* stream = state_->output->streams[state_->video];
    if (const int set = avcodec_parameters_from_context(stream->codecpar, &encoder); set < 0)
      return Failed("the video stream cannot be described", set);
    stream->codecpar->codec_tag = 0;  // the container's own tag for the codec
    stream->time_base = state_->videoTicks;
    stream->avg_frame_rate = AVRational{static_cast<int>(rateNum_), static_cast<int>(rateDen_)};
    return avi::Status();
  }

  avi::Status Info(avi::StreamInfo* info) const override {
    *info = avi::StreamInfo();
    info->fccType = avi::streamtypeVIDEO;
    info->dwScale = static_cast<std::uint32_t>(state_->videoTicks.num);
    info->dwRate = static_cast<std::uint32_t>(state_->videoTicks.den);
    return avi::Status();
  }
  long Start() const override { return 0; }
  long Length() const override { return 0; }
  avi::Status ReadFormat(long, void*, long* size) const override {
    if (size) *size = 0;
    return avi::AVIERR_NODATA;
  }
  avi::Status Read(long, long, void*, long, long*, long*) override { return avi::AVIERR_NODATA; }
  avi::Status SetFormat(long, const void*, long) override { return avi::Status(); }  // SetEncoder said it
  avi::Status SetHandler(avi::FourCC) override { return avi::Status(); }
  long PreviousKeyFrame(long) const override { return -1; }

  avi::Status Write(long start, long, const void* data, long bytes, std::uint32_t flags, long* samplesWritten,
                    long* bytesWritten) override {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    std::lock_guard lock(state_->mutex);
    if (!state_->failure.ok()) return state_->failure;
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, static_cast<int>(bytes)) < 0) {
      av_packet_free(&packet);
      return state_->Fail(platform::Error(avi::AVIERR_MEMORY, "not enough memory for a frame"));
    }
    std::memcpy(packet->data, data, static_cast<std::size_t>(bytes));
    packet->stream_index = state_->video;
    packet->pts = packet->dts = start;
    packet->duration = state_->frameTicks;
    if (flags & avi::AVIIF_KEYFRAME) packet->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(packet, state_->videoTicks, state_->output->streams[state_->video]->time_base);
    codec::LogCapture said;
    const int written = av_interleaved_write_frame(state_->output, packet);
    av_packet_free(&packet);
    if (platform::Status ok = state_->Written("a frame cannot be written", written, said.Text()); !ok.ok()) return ok;
    if (samplesWritten) *samplesWritten = 1;
    if (bytesWritten) *bytesWritten = bytes;
    return avi::Status();
  }

 private:
  std::shared_ptr<Muxer::State> state_;
  std::int64_t rateNum_, rateDen_;
};

}  // namespace

Muxer::Muxer(std::unique_ptr<State> state) : state_(std::move(state)) {}

Muxer::~Muxer() {
  if (state_ && state_->started && !state_->finished) Finish();
}

platform::Result<std::unique_ptr<Muxer>> Muxer::Create(const std::string& path, Container container, bool mustBeNew) {
  codec::InstallLibraryLog();
  const char* name = MuxerName(container);
  if (!name) return platform::Error(avi::AVIERR_UNSUPPORTED, "AVI is written by the AVI services");
  auto state = std::make_unique<State>();
  state->path = path;
  state->container = container;
  // The file is made here, as the AVI services make theirs: new where asked, never through a link.
  const int flags = O_WRONLY | O_CLOEXEC | O_CREAT | (mustBeNew ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST && mustBeNew) return platform::Error(avi::AVIERR_FILEOPEN, "a file of that name exists");
    return platform::Error::FromErrno(avi::AVIERR_FILEOPEN, err);
  }
  ::close(fd);
  if (const int made = avformat_alloc_output_context2(&state->output, nullptr, name, nullptr); made < 0 || !state->output)
    return platform::Error(avi::AVIERR_MEMORY, "the " + std::string(DisplayName(container)) + " writer cannot start");
  // The name, for the muxers that read the file back (MP4's index moved before its data).
  av_freep(&state->output->url);
  state->output->url = av_strdup(("file:" + path).c_str());
  if (const int opened = avio_open(&state->output->pb, state->output->url, AVIO_FLAG_WRITE); opened < 0)
    return platform::Error::FromErrno(avi::AVIERR_FILEOPEN, AVUNERROR(opened));
  return std::unique_ptr<Muxer>(new Muxer(std::move(state)));
}

platform::Result<avi::StreamHandle> Muxer::AddVideo(std::int64_t timeNum, std::int64_t timeDen, std::int64_t rateNum,
                                                    std::int64_t rateDen, std::int64_t* tickNum,
                                                    std::int64_t* tickDen) {
  State& s = *state_;
  AVStream* stream = avformat_new_stream(s.output, nullptr);
  if (!stream) return platform::Error(avi::AVIERR_MEMORY, "not enough memory for the video stream");
  s.video = stream->index;
  // The source's unit where every compressor takes it (MPEG-4 counts in 16 bits), else a millisecond.
  AVRational ticks{static_cast<int>(timeNum), static_cast<int>(timeDen)};
  if (timeNum <= 0 || timeDen <= 0 || timeDen > 65535 || timeNum > 65535) ticks = AVRational{1, 1000};
  s.videoTicks = ticks;
  s.frameTicks = std::max<std::int64_t>(1, av_rescale_q(1, AVRational{static_cast<int>(rateDen), static_cast<int>(rateNum)}, ticks));
  stream->time_base = ticks;
  *tickNum = ticks.num;
  *tickDen = ticks.den;
  return avi::StreamHandle(std::make_shared<MuxedVideo>(state_, rateNum, rateDen));
}

platform::Result<int> Muxer::AddAudio(const AudioPackets& source) {
  State& s = *state_;
  const AVCodecParameters& par = source.Parameters();
  if (!TakesAudio(s.container, par))
    return platform::Error(avi::AVIERR_UNSUPPORTED, std::string(DisplayName(s.container)) + " cannot hold " +
                                                        avcodec_get_name(par.codec_id) + " audio (" +
                                                        ContainersTakingAudio(par) + " can)");
  AVStream* stream = avformat_new_stream(s.output, nullptr);
  if (!stream || avcodec_parameters_copy(stream->codecpar, &par) < 0)
    return platform::Error(avi::AVIERR_MEMORY, "not enough memory for the audio stream");
  stream->codecpar->codec_tag = 0;
  const AudioFacts& facts = source.Facts();
  const AVRational unit{static_cast<int>(facts.timeNum), static_cast<int>(facts.timeDen)};
  stream->time_base = unit;
  s.audioSource.push_back(unit);
  s.audioIndex.push_back(stream->index);
  return static_cast<int>(s.audioIndex.size() - 1);
}

platform::Status Muxer::Start() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  AVDictionary* options = nullptr;
  // MP4 and MOV with their index first, so that a player starts before the whole file is there.
  if (s.container == Container::Mp4 || s.container == Container::Mov) av_dict_set(&options, "movflags", "+faststart", 0);
  codec::LogCapture said;
  const int written = avformat_write_header(s.output, &options);
  av_dict_free(&options);
  if (written < 0)
    return s.Fail(platform::Error(avi::AVIERR_FILEWRITE, "the " + std::string(DisplayName(s.container)) +
                                                             " header cannot be written: " +
                                                             (said.Text().empty() ? codec::AvErrorText(written) : said.Text())));
  s.started = true;
  return platform::Ok();
}

platform::Status Muxer::WriteAudio(int stream, const AudioPacket& packet) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.failure.ok()) return s.failure;
  AVPacket* p = av_packet_alloc();
  if (!p || av_new_packet(p, packet.size) < 0) {
    av_packet_free(&p);
    return s.Fail(platform::Error(avi::AVIERR_MEMORY, "not enough memory for the audio"));
  }
  std::memcpy(p->data, packet.data, static_cast<std::size_t>(packet.size));
  const int index = s.audioIndex[static_cast<std::size_t>(stream)];
  p->stream_index = index;
  p->pts = packet.pts;
  p->dts = packet.dts;
  p->duration = packet.duration;
  if (packet.key) p->flags |= AV_PKT_FLAG_KEY;
  av_packet_rescale_ts(p, s.audioSource[static_cast<std::size_t>(stream)], s.output->streams[index]->time_base);
  codec::LogCapture said;
  const int written = av_interleaved_write_frame(s.output, p);
  av_packet_free(&p);
  return s.Written("the audio cannot be written", written, said.Text());
}

platform::Status Muxer::Finish() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.finished) return s.failure;
  s.finished = true;
  if (s.started) {
    codec::LogCapture said;
    if (const int ended = av_write_trailer(s.output); ended < 0 && s.failure.ok())
      s.Fail(platform::Error(avi::AVIERR_FILEWRITE, "the file cannot be completed: " +
                                                        (said.Text().empty() ? codec::AvErrorText(ended) : said.Text())));
  }
  if (s.output->pb) {
    avio_flush(s.output->pb);
    const int error = s.output->pb->error;
    avio_closep(&s.output->pb);
    if (error < 0 && s.failure.ok()) s.Fail(platform::Error::FromErrno(avi::AVIERR_FILEWRITE, AVUNERROR(error)));
  }
  return s.failure;
}

}  // namespace media
