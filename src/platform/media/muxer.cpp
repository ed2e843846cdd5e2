#include "platform/media/muxer.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "platform/avi/unique_fd.h"
#include "platform/codec/ffmpeg_handles.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/media/file_io.h"
#include "platform/media/media_errors.h"

namespace media {

namespace {

// Null for AVI, which libavformat does not write here; Create turns that null into an error before
// it touches the path.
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
  return platform::Error(MEDIA_E_WRITE, std::string(what) + ": " + (said.empty() ? codec::AvErrorText(code) : said));
}

AVRational Rational(codec::TimeBase t) { return AVRational{static_cast<int>(t.num), static_cast<int>(t.den)}; }

class MuxerStream;

}  // namespace

struct Muxer::State {
  std::mutex mutex;
  AVFormatContext* output = nullptr;
  std::string url;  // "file:" and the path: the name the muxers that read the file back ask for
  Container container = Container::Mkv;
  std::shared_ptr<avi::UniqueFd> file;  // written, and read back, through this descriptor alone
  FileIoPtr io;                         // the output's writer over it (output->pb)
  std::vector<std::unique_ptr<MuxerStream>> streams;
  bool started = false, finished = false;
  platform::Status failure;

  ~State();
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
  // Writes out what is buffered and lets go of the file: the system's reason when that fails.
  platform::Status Close() {
    if (!output->pb) return platform::Ok();
    avio_flush(output->pb);
    const int error = output->pb->error;
    output->pb = nullptr;
    io.reset();
    if (error < 0) return platform::Error::FromErrno(MEDIA_E_WRITE, AVUNERROR(error));
    return platform::Ok();
  }
};

namespace {

// A stream of the output as a packet sink.
class MuxerStream : public codec::PacketSink {
 public:
  MuxerStream(Muxer::State& state, int index) : state_(state), index_(index) {}

  Needs EncoderNeeds() const override {
    Needs needs;
    needs.globalHeader = (state_.output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    needs.keepsTimes = true;
    return needs;
  }

  platform::Status Begin(const AVCodecParameters& parameters, codec::TimeBase unit, codec::TimeBase rate) override {
    std::lock_guard lock(state_.mutex);
    if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && !TakesAudio(state_.container, parameters))
      return platform::Error(MEDIA_E_UNSUPPORTED, std::string(DisplayName(state_.container)) + " cannot hold " +
                                                      avcodec_get_name(parameters.codec_id) + " audio (" +
                                                      ContainersTakingAudio(parameters) + " can)");
    AVStream* stream = state_.output->streams[index_];
    if (const int copied = avcodec_parameters_copy(stream->codecpar, &parameters); copied < 0)
      return platform::Error(MEDIA_E_MEMORY, "the stream cannot be described: " + codec::AvErrorText(copied));
    stream->codecpar->codec_tag = 0;  // the container's own tag for the codec
    failedWrite_ = parameters.codec_type == AVMEDIA_TYPE_AUDIO ? "the audio cannot be written" : "a frame cannot be written";
    unit_ = Rational(unit);
    stream->time_base = unit_;
    if (rate.num > 0 && rate.den > 0) {
      stream->avg_frame_rate = Rational(rate);
      frameTicks_ = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(stream->avg_frame_rate), unit_));
    }
    return platform::Ok();
  }

  platform::Status Write(const codec::Packet& packet) override {
    std::lock_guard lock(state_.mutex);
    if (!state_.failure.ok()) return state_.failure;
    if (!packet_) packet_.reset(av_packet_alloc());
    AVPacket* p = packet_.get();
    if (!p) return state_.Fail(platform::Error(MEDIA_E_MEMORY, "not enough memory for a packet"));
    // The library's own packet is referred to, not copied; borrowed bytes are copied once.
    if (packet.owner) {
      if (av_packet_ref(p, packet.owner) < 0)
        return state_.Fail(platform::Error(MEDIA_E_MEMORY, "not enough memory for a packet"));
      // Its bytes alone, as a copy would have them.
      av_packet_free_side_data(p);
      p->flags = 0;
      p->pos = -1;
    } else {
      if (av_new_packet(p, packet.size) < 0)
        return state_.Fail(platform::Error(MEDIA_E_MEMORY, "not enough memory for a packet"));
      std::memcpy(p->data, packet.data, static_cast<std::size_t>(packet.size));
    }
    p->stream_index = index_;
    p->pts = packet.pts;
    p->dts = packet.dts;
    p->duration = packet.duration > 0 ? packet.duration : frameTicks_;
    if (packet.key) p->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(p, unit_, state_.output->streams[index_]->time_base);
    codec::LogCapture said;
    // Takes the packet's reference and leaves it blank for the next one.
    const int written = av_interleaved_write_frame(state_.output, p);
    av_packet_unref(p);
    return state_.Written(failedWrite_, written, said.Text());
  }

 private:
  Muxer::State& state_;
  const int index_;
  AVRational unit_{1, 1};
  std::int64_t frameTicks_ = 0;  // a frame at the average rate, in the unit; 0: none
  codec::PacketPtr packet_;
  const char* failedWrite_ = "a packet cannot be written";
};

// The output's own name opened again by a muxer that reads back what it wrote (MP4's index moved
// before its data): a reader over the same descriptor. Nothing else is opened.
int OpenWrittenFile(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary**) {
  auto* state = static_cast<Muxer::State*>(s->opaque);
  if ((flags & AVIO_FLAG_WRITE) || !url || state->url != url) return AVERROR(EPERM);
  *pb = OpenFileIo(state->file->get(), state->file, /*writable=*/false).release();  // CloseWrittenFile's
  return *pb ? 0 : AVERROR(ENOMEM);
}

void CloseWrittenFile(AVFormatContext*, AVIOContext* pb) { CloseFileIo(pb); }

}  // namespace

Muxer::State::~State() {
  if (output) avformat_free_context(output);  // its writer goes with `io`
}

Muxer::Muxer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Muxer::~Muxer() {
  // Completes a file its user dropped without calling Finish, though the resulting status is lost.
  // An output that never started has no header to complete, so it is left to State's destructor.
  if (state_ && state_->started && !state_->finished) Finish();
}

platform::Result<std::unique_ptr<Muxer>> Muxer::Create(const std::string& path, Container container, bool mustBeNew) {
  codec::InstallLibraryLog();
  const char* name = MuxerName(container);
  if (!name) return platform::Error(MEDIA_E_UNSUPPORTED, "AVI is written by the AVI services");
  auto state = std::make_shared<State>();
  state->container = container;
  state->url = "file:" + path;
  // The file is made here, as the AVI services make theirs: new where asked, never through a link.
  const int flags = O_RDWR | O_CLOEXEC | O_CREAT | (mustBeNew ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  avi::UniqueFd fd(::open(path.c_str(), flags, 0666));
  if (!fd) {
    const int err = errno;
    if (err == EEXIST && mustBeNew) return platform::Error(MEDIA_E_CREATE, "a file of that name exists");
    return platform::Error::FromErrno(MEDIA_E_CREATE, err);
  }
  state->file = std::make_shared<avi::UniqueFd>(std::move(fd));
  if (const int made = avformat_alloc_output_context2(&state->output, nullptr, name, nullptr); made < 0 || !state->output)
    return platform::Error(MEDIA_E_MEMORY, "the " + std::string(DisplayName(container)) + " writer cannot start");
  av_freep(&state->output->url);
  state->output->url = av_strdup(state->url.c_str());
  state->io = OpenFileIo(state->file->get(), state->file, /*writable=*/true);
  state->output->pb = state->io.get();
  if (!state->output->url || !state->output->pb)
    return platform::Error(MEDIA_E_MEMORY, "the " + std::string(DisplayName(container)) + " writer cannot start");
  state->output->opaque = state.get();
  state->output->io_open = OpenWrittenFile;
  state->output->io_close = CloseWrittenFile;
  return std::unique_ptr<Muxer>(new Muxer(std::move(state)));
}

platform::Result<codec::PacketSink*> Muxer::AddStream() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  AVStream* stream = avformat_new_stream(s.output, nullptr);
  if (!stream) return platform::Error(MEDIA_E_MEMORY, "not enough memory for a stream");
  s.streams.push_back(std::make_unique<MuxerStream>(s, stream->index));
  return static_cast<codec::PacketSink*>(s.streams.back().get());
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
    return s.Fail(platform::Error(MEDIA_E_WRITE, "the " + std::string(DisplayName(s.container)) +
                                                     " header cannot be written: " +
                                                     (said.Text().empty() ? codec::AvErrorText(written) : said.Text())));
  s.started = true;
  return platform::Ok();
}

platform::Status Muxer::Finish() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.finished) return s.failure;
  s.finished = true;
  if (s.started) {
    codec::LogCapture said;
    if (const int ended = av_write_trailer(s.output); ended < 0 && s.failure.ok())
      s.Fail(platform::Error(MEDIA_E_WRITE, "the file cannot be completed: " +
                                                (said.Text().empty() ? codec::AvErrorText(ended) : said.Text())));
  }
  if (platform::Status closed = s.Close(); !closed.ok()) s.Fail(closed.error());
  if (!s.file->Close() && s.failure.ok()) s.Fail(platform::Error::FromErrno(MEDIA_E_WRITE, errno));
  return s.failure;
}

}  // namespace media
