// The packets of one audio stream of a container read through libavformat, unchanged, with their
// timestamps: what a mix copies into its output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/codec/packet_sink.h"
#include "platform/error.h"
#include "platform/media/source_file.h"

struct AVCodecParameters;

namespace media {

struct AudioFacts {
  std::string codec;              // "aac", "pcm_s16le", "opus", ...
  int sampleRate = 0, channels = 0;
  std::int64_t timeNum = 1, timeDen = 1;  // the timestamps' unit
  std::int64_t start = 0;         // the first packet's time in that unit, from the container's start
};

class AudioPackets {
 public:
  // The `audioStream`-th audio stream (from 0) of the container in `file`, read from its start by
  // a reader of its own. An Error when the container does not open; one without such a stream
  // gives a null reader.
  static platform::Result<std::unique_ptr<AudioPackets>> Open(const SourceFile& file, int audioStream = 0);
  ~AudioPackets();
  AudioPackets(const AudioPackets&) = delete;
  AudioPackets& operator=(const AudioPackets&) = delete;

  const AudioFacts& Facts() const { return facts_; }
  // The stream's codec parameters, for an output that copies it (PacketSink::Begin).
  const AVCodecParameters& Parameters() const;

  // The next packet as the file holds it, its times in the stream's unit from the container's
  // start, its bytes valid until the next Next; false at the end of the stream (or where the
  // file breaks off).
  platform::Result<bool> Next(codec::Packet* packet);

 private:
  struct State;
  explicit AudioPackets(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  AudioFacts facts_;
};

// How many audio streams the container in `file` has (0 when it does not open).
int CountAudioStreams(const SourceFile& file);

}  // namespace media
