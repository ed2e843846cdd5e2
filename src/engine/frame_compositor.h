// The frame compositor: turns each frame of the source into a finished output frame. The frame
// arrives in the frame buffer and the picture is blended over it where the placement puts it:
// 3 bytes a pixel (blue, green, red), rows bottom-up, each row padded to a multiple of 4 bytes,
// as `format` says: the pictures a compressor takes. Everything a frame needs is made once, in Open: composing a frame
// allocates nothing, and only the decoding can fail.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/mix_engine.h"
#include "engine/video_input.h"
#include "platform/codec/frame_compressor.h"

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

  // Opens the compositor for the frames of `input` and `request`'s picture and placement. An
  // Error filed under the step that failed: MIX_E_FRAME_BUFFER, MIX_E_PICTURE.
  platform::Status Open(const VideoInput& input, const MixRequest& request);

  // The next frame of `input` composed into the frame buffer; false at the end. An Error when the
  // frame cannot be read or decoded: the frame buffer then holds the frame composed before it
  // (black before the first), and *frame says which frame was passed.
  platform::Result<bool> ComposeNext(VideoInput& input, InputFrame* frame, MixObserver& observer);

  // The frame just composed, kept as it is (with the slack after it) until the next Hold, while
  // the next frames are composed into another buffer, which is the frame buffer from then on:
  // for an output that writes a frame once it knows the next one's time, without a copy. The
  // second buffer is made by the first Hold (std::bad_alloc without the memory).
  const std::uint8_t* Hold();

  std::int32_t width = 0;  // of the frames
  std::int32_t height = 0;
  // frameBufferSize bytes (stride × height), then codec::kPictureSlack to spare for the compressor.
  std::unique_ptr<std::uint8_t[]> frameBuffer;
  std::uint32_t frameBufferSize = 0;
  codec::PictureFormat format;  // of frameBuffer: width × height, bottom-up

 private:
  std::unique_ptr<std::uint8_t[]> held_;             // the frame Hold keeps; made by the first Hold
  std::unique_ptr<imaging::PictureBlend> picture_;  // null: nothing to draw
};

}  // namespace engine
