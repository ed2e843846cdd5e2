/*
 * Reads the compressed packets of one audio stream, without decoding them, and counts their times
 * from the container's start. Open picks the stream, records its facts and sets up the time
 * correction; Next then passes packets on in file order, each moved by what JoinedTimes reports.
 * One packet buffer is reused throughout, so a result from Next is borrowed until the following
 * call.
 */
#include "platform/media/audio_packets.h"

#include <optional>

#include "platform/codec/ffmpeg_handles.h"
#include "platform/media/demuxer.h"
#include "platform/media/media_errors.h"

namespace media {

namespace {

// A packet the file ends within: shorter than the container's index says it is, as the last one
// of a cut-off file is. Copied, it would be a broken packet in the output.
bool EndsWithinPacket(AVStream* stream, std::int64_t fileSize, const AVPacket& p) {
  // Only a packet that reaches the end of the file can be cut off; an unknown position or file
  // size counts as not cut.
  if (p.pos < 0 || fileSize < 0 || p.pos + p.size < fileSize) return false;
  const AVIndexEntry* entry =
      avformat_index_get_entry_from_timestamp(stream, p.dts, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD);
  // The backward search may return an earlier entry, so the position must match too. In a file of
  // 10000 bytes, a packet at 9700 with 300 bytes is cut off if its entry says 420, and whole if it
  // says 300.
  return entry && entry->pos == p.pos && entry->size > p.size;
}

}  // namespace

struct AudioPackets::State {
  InputPtr input;
  int stream = -1;
  codec::PacketPtr packet;
  std::int64_t start = 0;  // the container's start, in the stream's unit
  std::optional<JoinedTimes> joints;
  std::int64_t fileSize = -1;
};

AudioPackets::AudioPackets(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioPackets::~AudioPackets() = default;

platform::Result<std::unique_ptr<AudioPackets>> AudioPackets::Open(const SourceFile& file, int audioStream) {
  auto state = std::make_unique<State>();
  state->input = TRY(OpenInput(file));
  AVFormatContext* input = state->input.get();
  state->stream = NthStream(*input, AVMEDIA_TYPE_AUDIO, audioStream);
  // A null reader without an error means that the file has no audio stream of that number.
  if (state->stream < 0) return std::unique_ptr<AudioPackets>();
  // Only this stream's packets are read (where the container lets the others be skipped).
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != state->stream) input->streams[i]->discard = AVDISCARD_ALL;
  state->fileSize = input->pb ? avio_size(input->pb) : -1;
  state->packet.reset(av_packet_alloc());
  if (!state->packet) return platform::Error(MEDIA_E_MEMORY, "not enough memory to read the audio");
  const AVStream* stream = input->streams[state->stream];
  AudioFacts facts;
  facts.codec = avcodec_get_name(stream->codecpar->codec_id);
  facts.sampleRate = stream->codecpar->sample_rate;
  facts.channels = stream->codecpar->ch_layout.nb_channels;
  facts.timeNum = stream->time_base.num;
  facts.timeDen = stream->time_base.den;
  // The container gives its start in microseconds: 500000 becomes 24000 in a stream counting
  // 1/48000 s. Without a start time, the origin stays 0.
  if (input->start_time != AV_NOPTS_VALUE) state->start = av_rescale_q(input->start_time, AV_TIME_BASE_Q, stream->time_base);
  state->joints.emplace(*input, stream->time_base, state->start);
  if (stream->start_time != AV_NOPTS_VALUE) facts.start = state->joints->FirstAt(stream->start_time) - state->start;
  std::unique_ptr<AudioPackets> reader(new AudioPackets(std::move(state)));
  reader->facts_ = facts;
  return reader;
}

// The reference points into the open input and is valid only as long as this reader.
const AVCodecParameters& AudioPackets::Parameters() const {
  return *state_->input->streams[state_->stream]->codecpar;
}

platform::Result<bool> AudioPackets::Next(codec::Packet* out) {
  State& s = *state_;
  // Releases the packet handed out by the previous call, so its data must have been used or
  // referenced by now.
  av_packet_unref(s.packet.get());
  for (;;) {
    const int read = av_read_frame(s.input.get(), s.packet.get());
    if (read == AVERROR(EAGAIN)) continue;
    if (read < 0) return false;  // the end, or where the file breaks off
    // Discarding is only a request to the demuxer, so packets of other streams can still arrive
    // and are dropped here, as are empty ones.
    if (s.packet->stream_index != s.stream || s.packet->size <= 0) {
      av_packet_unref(s.packet.get());
      continue;
    }
    const AVPacket& p = *s.packet;
    // The end of what the file holds.
    if (EndsWithinPacket(s.input->streams[s.stream], s.fileSize, p)) return false;
    out->data = p.data;
    out->size = p.size;
    const std::int64_t dts = p.dts != AV_NOPTS_VALUE ? p.dts : (p.pts != AV_NOPTS_VALUE ? p.pts : s.start);
    // The correction is found from dts and applied to both times, which keeps their distance. With
    // a start of 1000, dts 5000 and pts 5100, a Follow result of 5200 moves both by 200, giving
    // 4200 and 4300.
    const std::int64_t moved = s.joints->Follow(dts, p.duration) - dts;
    out->dts = dts + moved - s.start;
    out->pts = p.pts != AV_NOPTS_VALUE ? p.pts + moved - s.start : out->dts;
    out->duration = p.duration;
    out->key = (p.flags & AV_PKT_FLAG_KEY) != 0;
    out->owner = &p;
    return true;
  }
}

int CountAudioStreams(const SourceFile& file) {
  platform::Result<InputPtr> opened = OpenInput(file);
  // A file that cannot be opened counts as having no audio; the error is not passed on.
  if (!opened) return 0;
  int n = 0;
  while (NthStream(**opened, AVMEDIA_TYPE_AUDIO, n) >= 0) ++n;
  return n;
}

}  // namespace media
