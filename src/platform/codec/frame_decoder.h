// Frame decoders: the picture of any sample of a video stream as a packed DIB.
#pragma once

#include <memory>

#include "platform/avi/avi_stream.h"
#include "platform/gdi/bitmap_info.h"

namespace codec {

class FrameSource;

class FrameDecoder {
 public:
  // Opens a decoder on a video stream. With no wanted format the decoder delivers 24-bit BI_RGB
  // bottom-up pictures: the layout the frame compositor draws into and the compressors take,
  // so a picture is converted once, and 24 bits hold every source depth without a colour
  // table. A wanted format may ask for 24 or 32 bits BI_RGB, bottom-up or top-down (negative
  // biHeight), at the stream's size (or with width and height 0).
  // Null when no decoder exists for the stream (unknown FourCC, a format libavcodec cannot
  // open, a picture over 16384 pixels a side or 64 megapixels), when the wanted format is not
  // one of those, or when the stream has no readable format.
  static std::unique_ptr<FrameDecoder> Open(const avi::StreamHandle& stream,
                                            const gdi::BitmapInfoHeader* wanted = nullptr);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // The picture of sample `sample` as a packed DIB: the 40-byte header (biSizeImage set), then
  // the rows, with no colour table. It is owned by the decoder and stays valid until the next
  // GetFrame or the decoder's destruction; the same buffer is reused. A dropped frame (empty
  // sample) shows the picture before it; before the first picture of the stream, black.
  // Null when the sample lies outside the stream, cannot be read or decoded, or the stream is
  // gone: the decoder does not keep its stream (nor the file) open, and after the last handle
  // on them is released the last picture stays valid while new requests fail.
  const gdi::BitmapInfoHeader* GetFrame(long sample);

 private:
  FrameDecoder() = default;
  const gdi::BitmapInfoHeader* Show(long sample);

  std::weak_ptr<avi::Stream> stream_;
  std::unique_ptr<FrameSource> source_;
  long start_ = 0, end_ = 0;
  std::unique_ptr<std::uint8_t[]> dib_;  // header, then the rows
  gdi::BitmapInfoHeader* header_ = nullptr;
  long shownSample_ = -1;     // the sample GetFrame last returned
  long pictureSample_ = -1;   // the sample whose picture the buffer holds (-1: none, or black)
  bool pictureValid_ = false;
};

}  // namespace codec
