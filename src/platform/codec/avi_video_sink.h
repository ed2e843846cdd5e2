// The video stream of an AVI file being written, as a packet sink: the codec parameters become
// the stream's format (a BITMAPINFOHEADER naming the codec by its FourCC, then the codec's
// extradata) and its handler; each packet one chunk at the sample its time gives, flagged as a
// key frame where it is one. AVI keeps no times of its own: the times written are frame numbers.
#pragma once

#include "platform/avi/avi_stream.h"
#include "platform/codec/packet_sink.h"

namespace codec {

class AviVideoSink : public PacketSink {
 public:
  // `stream`: an empty video stream of a file opened for writing.
  explicit AviVideoSink(avi::StreamHandle stream) : stream_(std::move(stream)) {}

  Needs EncoderNeeds() const override;
  // The format of uncompressed pictures (codec_tag 0: BI_RGB) is their own header: bottom-up rows
  // where the extradata ends in FFmpeg's "BottomUp" mark, top-down ones (a negative height)
  // otherwise.
  platform::Status Begin(const AVCodecParameters& parameters, TimeBase unit, TimeBase frameRate) override;
  platform::Status Write(const Packet& packet) override;

  const avi::StreamHandle& stream() const { return stream_; }
  // Lets go of the stream: the result of its completion where this was its last handle.
  platform::Status Release() { return stream_.Release(); }

 private:
  avi::StreamHandle stream_;
};

}  // namespace codec
