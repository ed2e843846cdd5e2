// The frame compositor: turns one sample of the source video into one finished output frame.
// It decodes the sample into the frame buffer and blends the picture over it where the
// placement puts it: 3 bytes a pixel (blue, green, red), rows bottom-up, each row padded to a
// multiple of 4 bytes, described by `frameFormat`. Everything a frame needs is made once, in
// Open: composing a frame allocates nothing, and only the decoding can fail.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/mix_engine.h"
#include "platform/avi/avi_stream.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {
class FrameDecoder;
}
namespace imaging {
class PictureBlend;
}

namespace engine {

class FrameCompositor {
 public:
  FrameCompositor();
  ~FrameCompositor();
  FrameCompositor(const FrameCompositor&) = delete;
  FrameCompositor& operator=(const FrameCompositor&) = delete;

  // Opens the compositor on the source's video stream (which the caller keeps open meanwhile)
  // for `request`'s picture and placement. Its frame is the size of the stream's format, the
  // pictures the decoder gives. An Error, filed under the step that failed: MIX_E_FORMAT_SIZE,
  // MIX_E_STREAM_INFO, MIX_E_NO_DECODER, MIX_E_FRAME_BUFFER, MIX_E_PICTURE.
  platform::Status Open(const avi::StreamHandle& stream, const MixRequest& request);

  // Composes sample `sample` (in [firstSample, endSample)) into the frame buffer. An Error when
  // the sample cannot be read or decoded: the frame buffer then keeps what it held (the frame
  // before, or black before the first).
  platform::Status ComposeFrame(long sample, MixObserver& observer);

  long firstSample = 0;  // the stream's first sample (its dwStart, which may be past 2^31)
  long endSample = 0;    // one past its last sample
  std::int32_t width = 0;        // of the stream's picture
  std::int32_t height = 0;
  avi::StreamInfo sourceInfo;    // the source stream's header; the output's is derived from it
  // frameBufferSize bytes (stride × height), then codec::kPictureSlack to spare for the compressor.
  std::unique_ptr<std::uint8_t[]> frameBuffer;
  std::uint32_t frameBufferSize = 0;
  gdi::BitmapInfoHeader frameFormat;  // describes frameBuffer: 24 bits, BI_RGB, bottom-up

 private:
  std::unique_ptr<codec::FrameDecoder> decoder_;
  std::unique_ptr<imaging::PictureBlend> picture_;  // null: nothing to draw
};

}  // namespace engine
