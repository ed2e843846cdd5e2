#include "platform/media/media_audio_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/media/audio_packets.h"
#include "platform/media/containers.h"

namespace media {

namespace {

// One packet as a chunk of the AVI stream: its bytes and the samples (AVI's unit) it holds.
struct Chunk {
  std::uint32_t bytes = 0;
  long samples = 0;
  long first = 0;  // the position of its first sample, from the stream's start
};

class MediaAudioStream : public avi::Stream {
 public:
  avi::Status Build(const SourceFile& file, int audioStream, std::unique_ptr<AudioPackets> first);

  avi::Status Info(avi::StreamInfo* info) const override {
    if (!info) return avi::AVIERR_BADPARAM;
    *info = header_;
    return avi::Status();
  }
  long Start() const override { return static_cast<long>(header_.dwStart); }
  long Length() const override { return length_; }
  avi::Status ReadFormat(long, void* format, long* size) const override {
    if (!size) return avi::AVIERR_BADPARAM;
    const long available = static_cast<long>(format_.size());
    if (!format) {
      *size = available;
      return avi::Status();
    }
    const long copied = std::min(*size, available);
    std::memcpy(format, format_.data(), static_cast<std::size_t>(std::max(0L, copied)));
    *size = copied;
    return avi::Status();
  }
  avi::Status Read(long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
                   long* samplesRead) override;
  avi::Status SetFormat(long, const void*, long) override { return avi::AVIERR_READONLY; }
  avi::Status Write(long, long, const void*, long, std::uint32_t, long*, long*) override { return avi::AVIERR_READONLY; }
  long PreviousKeyFrame(long position) const override { return position; }

 private:
  SourceFile file_;
  int audioStream_ = 0;
  avi::StreamInfo header_;
  std::vector<std::uint8_t> format_;
  std::vector<Chunk> chunks_;
  long length_ = 0;
  std::unique_ptr<AudioPackets> reader_;  // positioned before chunk next_
  std::size_t next_ = 0;
};

avi::Status MediaAudioStream::Build(const SourceFile& file, int audioStream, std::unique_ptr<AudioPackets> first) {
  file_ = file;
  audioStream_ = audioStream;
  const AVCodecParameters& par = first->Parameters();
  const AviAudioFormat described = TRY(DescribeForAvi(par));
  format_ = described.format;
  const AudioFacts& facts = first->Facts();
  const long blockAlign = described.blockAlign;  // > 0: PCM, counted in blocks of this size
  // Every packet once: its size and where it starts (the plan and the copy walk them in order).
  codec::Packet packet;
  while (TRY(first->Next(&packet))) {
    Chunk c;
    c.bytes = static_cast<std::uint32_t>(packet.size);
    c.samples = blockAlign > 0 ? packet.size / blockAlign : 1;
    c.first = length_;
    if (c.samples <= 0) continue;  // a piece of a block: nothing a reader could place
    chunks_.push_back(c);
    length_ += c.samples;
  }
  header_.fccType = avi::streamtypeAUDIO;
  header_.dwScale = described.scale;
  header_.dwRate = described.rate;
  header_.dwSampleSize = static_cast<std::uint32_t>(std::max(0L, blockAlign));
  header_.dwLength = static_cast<std::uint32_t>(length_);
  header_.dwQuality = 0xFFFFFFFF;
  std::uint32_t largest = 0;
  for (const Chunk& c : chunks_) largest = std::max(largest, c.bytes);
  header_.dwSuggestedBufferSize = largest;
  // The audio's first sample at its time after the container's start, in the stream's unit.
  if (facts.start > 0 && header_.dwScale > 0)
    header_.dwStart = static_cast<std::uint32_t>(av_rescale(facts.start * facts.timeNum, header_.dwRate,
                                                            facts.timeDen * static_cast<std::int64_t>(header_.dwScale)));
  return avi::Status();
}

avi::Status MediaAudioStream::Read(long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
                                   long* samplesRead) {
  if (bytesRead) *bytesRead = 0;
  if (samplesRead) *samplesRead = 0;
  const long at = start - static_cast<long>(header_.dwStart);
  if (at < 0 || at >= length_) return avi::AVIERR_NODATA;
  // The chunk that holds `at`; reads are whole chunks (the copy asks for one at a time).
  const auto it = std::upper_bound(chunks_.begin(), chunks_.end(), at,
                                   [](long position, const Chunk& c) { return position < c.first; }) -
                  1;
  const std::size_t index = static_cast<std::size_t>(it - chunks_.begin());
  if (it->first != at || (samples != avi::AVISTREAMREAD_CONVENIENT && samples != it->samples))
    return avi::Error(avi::AVIERR_BADPARAM, "the audio is read a packet at a time");
  if (bytesRead) *bytesRead = static_cast<long>(it->bytes);
  if (samplesRead) *samplesRead = it->samples;
  if (!buffer) return avi::Status();
  if (bufferBytes < static_cast<long>(it->bytes)) return avi::AVIERR_BUFFERTOOSMALL;
  // In order from the start: a read behind the reader starts it again.
  if (!reader_ || index < next_) {
    reader_ = TRY(AudioPackets::Open(file_, audioStream_), .As(avi::AVIERR_FILEREAD));
    if (!reader_) return avi::Error(avi::AVIERR_FILEREAD, "the audio stream is gone");
    next_ = 0;
  }
  codec::Packet packet;
  while (next_ <= index) {
    if (!TRY(reader_->Next(&packet), .As(avi::AVIERR_FILEREAD))) return avi::Error(avi::AVIERR_CUTOFF, "the file is cut off within its audio").As(avi::AVIERR_FILEREAD);
    if (packet.size <= 0 || (header_.dwSampleSize > 0 && packet.size / static_cast<long>(header_.dwSampleSize) <= 0))
      continue;  // as Build skipped it
    ++next_;
  }
  if (static_cast<std::uint32_t>(packet.size) != it->bytes)
    return avi::Error(avi::AVIERR_FILEREAD, "the audio changed while it was read");
  std::memcpy(buffer, packet.data, it->bytes);
  return avi::Status();
}

}  // namespace

platform::Result<avi::StreamHandle> OpenAudioAsAviStream(const SourceFile& file, int audioStream) {
  std::unique_ptr<AudioPackets> packets = TRY(AudioPackets::Open(file, audioStream));
  if (!packets) return avi::StreamHandle();
  auto stream = std::make_shared<MediaAudioStream>();
  TRY(stream->Build(file, audioStream, std::move(packets)));
  return avi::StreamHandle(std::move(stream));
}

}  // namespace media
