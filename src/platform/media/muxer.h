// An output in a container of libavformat's (MKV, MP4, MOV, WebM): streams that take packets with
// their own times (codec::PacketSink), interleaved by time as they come: the compressed frames of
// the video, and audio packets copied as the source holds them. MP4 and MOV are written for
// streaming: their index before their data. Every call may come from any thread (the compressor
// writes its packets on a thread of its own while the mix copies the audio): the muxer's lock
// serialises them.
#pragma once

#include <memory>
#include <string>

#include "platform/codec/packet_sink.h"
#include "platform/error.h"
#include "platform/media/containers.h"

namespace media {

class Muxer {
 public:
  // A new file at `path` (one where nothing is, not even a link, when `mustBeNew`; else replacing
  // what is there) to be written in `container` (not AVI). The file is written and read back
  // through the descriptor made here, never by its name. An Error (media_errors.h) with the
  // system's or FFmpeg's reason.
  static platform::Result<std::unique_ptr<Muxer>> Create(const std::string& path, Container container, bool mustBeNew);
  // Finishes the file when it was started and not finished.
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  // A new stream, numbered in the order added, begun before Start with the parameters of what it
  // holds (PacketSink::Begin): its packets' unit, and for video its average rate. A packet of no
  // known duration lasts a frame at that rate. Audio of a codec the container cannot hold is
  // refused by Begin (MEDIA_E_UNSUPPORTED, naming the containers that take it). The sink lives
  // as long as the muxer.
  platform::Result<codec::PacketSink*> AddStream();

  // Writes the header, once every stream is begun.
  platform::Status Start();
  // Writes what is held back and the index, and closes the file; the first failure of any call.
  platform::Status Finish();

  struct State;  // shared with the streams it gives out

 private:
  explicit Muxer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace media
