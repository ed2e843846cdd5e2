// The frame compositor: turns one sample of the source video into one finished output frame.
// It decodes the sample, draws it one to one into a 24-bit surface, draws the overlay over the
// surface's top-left corner by its alpha, and leaves the result in `frameBuffer`: 3 bytes a
// pixel (blue, green, red), rows bottom-up, each row padded to a multiple of 4 bytes.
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
namespace overlay {
struct OverlayImage;
}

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

  FrameCompositor();
  ~FrameCompositor();
  FrameCompositor(const FrameCompositor&) = delete;
  FrameCompositor& operator=(const FrameCompositor&) = delete;

  // Opens the compositor on the source's video stream, which the caller keeps open meanwhile.
  // 0, or after showing its message: -1 the format's size is unknown, -2 no stream header,
  // -3 no decoder, -4 no frame buffer, -5 no DrawDib. What was acquired stays until Close.
  int Open(const avi::StreamHandle& stream);

  // Composes sample `sample` (in [firstSample, endSample)) with the overlay drawn at (0, 0) in
  // its own pixel size; the overlay image may be null (nothing is drawn then). 0, or after
  // showing its message: -1 the frame cannot be decoded (or the decoder is gone), -2 no memory
  // device context, -3 no drawing surface; after -2 and -3 the decoder is closed.
  int ComposeFrame(long sample, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage);

  // Releases the decoder, the DrawDib instance and the frame buffer; safe to call again.
  int Close();
};
