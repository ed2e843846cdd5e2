// The packets of one audio stream of a container read through libavformat, unchanged, with their
// timestamps: what a mix copies into its output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"

struct AVCodecParameters;

namespace media {

struct AudioFacts {
  std::string codec;              // "aac", "pcm_s16le", "opus", ...
  int sampleRate = 0, channels = 0;
  std::int64_t timeNum = 1, timeDen = 1;  // the timestamps' unit
  std::int64_t start = 0;         // the first packet's time in that unit, from the container's start
};

struct AudioPacket {
  const std::uint8_t* data = nullptr;  // valid until the next Next
  int size = 0;
  std::int64_t pts = 0, dts = 0, duration = 0;  // in the stream's unit, from the container's start
  bool key = true;
};

class AudioPackets {
 public:
  // The `audioStream`-th audio stream (from 0) of the file at `path`, read from its start. An
  // Error when the file does not open; a file without such a stream gives a null reader.
  static platform::Result<std::unique_ptr<AudioPackets>> Open(const std::string& path, int audioStream = 0);
  ~AudioPackets();
  AudioPackets(const AudioPackets&) = delete;
  AudioPackets& operator=(const AudioPackets&) = delete;

  const AudioFacts& Facts() const { return facts_; }
  // The stream's codec parameters, for an output that copies it (platform/media only).
  const AVCodecParameters& Parameters() const;

  // The next packet; false at the end of the stream (or where the file breaks off).
  platform::Result<bool> Next(AudioPacket* packet);

 private:
  struct State;
  explicit AudioPackets(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  AudioFacts facts_;
};

// How many audio streams the file at `path` has (0 when it does not open).
int CountAudioStreams(const std::string& path);

}  // namespace media
