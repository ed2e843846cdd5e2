// Where compressed packets go: a stream of an output file that takes, once, the codec parameters
// of what it will hold, then its packets in order, each with its own times and key flag. An AVI
// file's video stream takes them (codec/avi_video_sink.h), and so does each stream of a container
// written by libavformat (media/muxer.h): an encoder writes into either alike, and a source's own
// packets, read by a demuxer, reach the same streams unchanged.
//
// No FFmpeg header: the codec parameters and a packet's owner are only named here.
#pragma once

#include <cstdint>

#include "platform/error.h"

struct AVCodecParameters;
struct AVPacket;

namespace codec {

// A unit of time, num / den seconds; as a rate, num / den a second.
struct TimeBase {
  std::int64_t num = 1, den = 1;
};

// One compressed packet. The bytes are borrowed for the call of Write alone.
struct Packet {
  const std::uint8_t* data = nullptr;
  int size = 0;
  std::int64_t pts = 0, dts = 0;  // in the unit the sink was begun with
  std::int64_t duration = 0;      // 0: not known
  bool key = false;
  // The library's own packet these bytes are in, where there is one (an encoder's, a demuxer's):
  // a sink of the same library takes a reference to it instead of copying the bytes.
  const AVPacket* owner = nullptr;
};

// FFmpeg's mark of uncompressed (BI_RGB) rows stored bottom-up, the last bytes of a stream's
// extradata: its AVI reader adds it for such streams, and its raw decoder flips the rows by it.
inline constexpr char kBottomUpMark[] = "BottomUp";

class PacketSink {
 public:
  virtual ~PacketSink() = default;

  // What the stream asks of an encoder that writes into it.
  struct Needs {
    // The codec's headers are kept once by the container (MP4, MKV), not repeated in key frames.
    bool globalHeader = false;
    // The packets keep their times. False for AVI, whose samples are numbered one after the
    // other: the times written are frame numbers at the stream's rate, and nothing is reordered.
    bool keepsTimes = true;
  };
  virtual Needs EncoderNeeds() const = 0;

  // The stream's codec parameters, the unit of its packets' times and its average frame rate
  // (0 / 1 for audio): once, before the first packet.
  virtual platform::Status Begin(const AVCodecParameters& parameters, TimeBase unit, TimeBase frameRate) = 0;
  // A packet, in the order the stream holds them; a failure (a full disk) is told by the call
  // that met it.
  virtual platform::Status Write(const Packet& packet) = 0;
};

}  // namespace codec
