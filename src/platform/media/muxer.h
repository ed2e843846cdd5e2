// An output in a container of libavformat's (MKV, MP4, MOV, WebM): the compressed frames of one
// video stream with their timestamps, and audio streams copied packet for packet from sources,
// interleaved by time. MP4 and MOV are written for streaming: their index before their data.
// Every call may come from any thread (the compressor writes its packets on a thread of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/avi/avi_stream.h"
#include "platform/error.h"
#include "platform/media/audio_packets.h"
#include "platform/media/containers.h"

namespace media {

class Muxer {
 public:
  // A new file at `path` (one where nothing is, not even a link, when `mustBeNew`; else replacing
  // what is there) to be written in `container` (not AVI).
  static platform::Result<std::unique_ptr<Muxer>> Create(const std::string& path, Container container, bool mustBeNew);
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  // The video stream, for a compressing stream (codec::MakeCompressedStream) to write into: its
  // sample numbers are timestamps in ticks of *tickNum / *tickDen seconds (the source's unit, or
  // a millisecond where that one is finer than a compressor takes), at an average rate of
  // rateNum / rateDen frames a second.
  platform::Result<avi::StreamHandle> AddVideo(std::int64_t timeNum, std::int64_t timeDen, std::int64_t rateNum,
                                               std::int64_t rateDen, std::int64_t* tickNum, std::int64_t* tickDen);
  // An audio stream copied from `source`; its number for WriteAudio. An Error naming the codec
  // and the containers that take it when this one cannot hold it.
  platform::Result<int> AddAudio(const AudioPackets& source);

  // Writes the header, once every stream is added and the video's compressor is open.
  platform::Status Start();
  // A packet of audio stream `stream`, its times in the source's unit.
  platform::Status WriteAudio(int stream, const AudioPacket& packet);
  // Writes what is held back, the index, and closes the file.
  platform::Status Finish();

  struct State;  // shared with the video stream it gives out

 private:
  explicit Muxer(std::unique_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace media
