// The part of a frame decoder that turns one stored sample into a picture: uncompressed
// samples are converted directly, compressed ones go through libavcodec.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/avi/avi_stream.h"

namespace codec {

// Where a decoded picture goes: rows from the top one down, `stride` bytes apart (negative for
// a bottom-up picture, with `topRow` pointing at the last row in memory). kPackedPadding bytes
// after the picture's memory are there to spare.
struct OutputPicture {
  std::uint8_t* topRow = nullptr;
  std::int64_t stride = 0;
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_BGR24;  // BGR24 or BGR0
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Writes the picture of `sample` into `out`. `sample` holds data (not a dropped frame) and lies
  // within [start, end) of the stream. False when it cannot be read or decoded; `out` is then
  // left as it was.
  virtual bool Decode(avi::Stream& stream, long sample, const OutputPicture& out) = 0;
};

}  // namespace codec
