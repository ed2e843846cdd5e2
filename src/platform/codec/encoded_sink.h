// A stream a compressor writes into that is not an AVI file's: a container of libavformat's. It
// takes packets with timestamps rather than frames at sample numbers, and it must know the
// encoder's parameters (codec, extradata, colour tags) before its header is written.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/avi/avi_stream.h"

namespace codec {

class EncodedVideoSink : public avi::Stream {
 public:
  struct Needs {
    bool globalHeader = false;  // the container keeps the codec's headers once (MP4, MKV, ...)
    // The frame rate for the encoder's rate control; the sample numbers written are ticks of the
    // stream's own unit (Info's dwScale / dwRate seconds), not frame numbers.
    std::int64_t rateNum = 25, rateDen = 1;
  };
  virtual Needs EncoderNeeds() const = 0;
  // The opened encoder, before the first packet: the container takes its parameters.
  virtual avi::Status SetEncoder(const AVCodecContext& encoder) = 0;
};

}  // namespace codec
