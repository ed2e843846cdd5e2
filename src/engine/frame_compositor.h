// The frame compositor: turns one sample of the source video into one finished output frame.
// It decodes the sample, draws it one to one into a 24-bit surface, draws the picture over the
// surface by its alpha where the caller places it, and leaves the result in `frameBuffer`: 3
// bytes a pixel (blue, green, red), rows bottom-up, each row padded to a multiple of 4 bytes.
// What goes wrong is told to the mix's observer, in the window's words.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/avi/avi_stream.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {
class FrameDecoder;
}
namespace gdi {
class DrawDib;
}
namespace imaging {
class Bitmap;
}

namespace engine {

class MixObserver;

struct FrameCompositor {
  std::int32_t firstSample = 0;  // the stream's first sample
  std::int32_t endSample = 0;    // one past its last sample
  std::unique_ptr<std::uint8_t[]> frameBuffer;  // frameBufferSize bytes, then codec::kPictureSlack to spare
  std::int32_t width = 0;        // of the stream's picture
  std::int32_t height = 0;
  avi::StreamInfo sourceInfo;    // the source stream's header; the output's is derived from it
  std::uint32_t frameBufferSize = 0;  // stride × height
  std::unique_ptr<gdi::DrawDib> drawDib;
  gdi::BitmapInfoHeader frameFormat;  // describes frameBuffer: 24 bits, BI_RGB, bottom-up
  std::unique_ptr<codec::FrameDecoder> frameDecoder;

  // Notices and diagnostics go to `observer`, which outlives the compositor.
  explicit FrameCompositor(MixObserver& observer);
  ~FrameCompositor();
  FrameCompositor(const FrameCompositor&) = delete;
  FrameCompositor& operator=(const FrameCompositor&) = delete;

  // Opens the compositor on the source's video stream, which the caller keeps open meanwhile.
  // 0, or after its notice: -1 the format's size is unknown, -2 no stream header, -3 no
  // decoder, -4 no frame buffer, -5 no DrawDib. What was acquired stays until Close.
  int Open(const avi::StreamHandle& stream);

  // Composes sample `sample` (in [firstSample, endSample)) with `picture` (null: none) drawn
  // with its top-left corner at (x, y) in its own pixel size, clipped to the rectangle (x, y,
  // clipWidth, clipHeight) and to the frame. 0, or after its notice: -1 the frame cannot be
  // decoded (or the decoder is gone), -2 no memory device context, -3 no drawing surface;
  // after -2 and -3 the decoder is closed. The picture is drawn from this thread only.
  int ComposeFrame(long sample, imaging::Bitmap* picture, int x, int y, int clipWidth, int clipHeight);

  // Releases the decoder, the DrawDib instance and the frame buffer; safe to call again.
  int Close();

 private:
  MixObserver& observer_;
};

}  // namespace engine
