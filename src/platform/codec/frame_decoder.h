// Frame decoders: the picture of any sample of a video stream as a packed DIB.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/avi/avi_stream.h"
#include "platform/error.h"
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
  //
  // With DecodeAhead::NextSample the decoder decodes sample s + 1 on a thread of its own while
  // the caller works with the picture of s, for callers that go through a stream in order (the
  // mix); the pictures are the same as without it, in any order of requests. While a picture
  // is decoded ahead the decoder holds the stream, and the caller reads nothing from it itself
  // until the next GetFrame or the decoder's destruction. That hold is no handle: the last
  // release of the stream's and the file's handles still completes the file, on the releasing
  // thread; only the file's memory (and a read file's lock) waits for the decoder's thread to let
  // go, so destroy the decoder first where the file must be free at once.
  enum class DecodeAhead { No, NextSample };
  // The failure is an Error saying why: "no decoder for FourCC 'ABCD'" (CODEC_E_NODECODER),
  // "the video's picture is too large (20000 x 20000)", "the video stream has no format", ...
  static platform::Result<std::unique_ptr<FrameDecoder>> Create(const avi::StreamHandle& stream,
                                                                const gdi::BitmapInfoHeader* wanted = nullptr,
                                                                DecodeAhead ahead = DecodeAhead::No);
  // The same for callers that only need to know whether: null on failure.
  static std::unique_ptr<FrameDecoder> Open(const avi::StreamHandle& stream,
                                            const gdi::BitmapInfoHeader* wanted = nullptr,
                                            DecodeAhead ahead = DecodeAhead::No);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // The picture of sample `sample` as a packed DIB: the 40-byte header (biSizeImage set), then
  // the rows, with no colour table. It is owned by the decoder and stays valid until the next
  // GetFrame or the decoder's destruction; the same buffer is reused. A dropped frame (empty
  // sample) shows the picture before it; before the first picture of the stream, black.
  // An Error when the sample lies outside the stream, cannot be read (its message the reader's:
  // "the file is cut off before sample 50 ends") or decoded (CODEC_E_DECODE), or the stream is
  // gone: the decoder does not keep its stream (nor the file) open, and after the last handle
  // on them is released the last picture stays valid while new requests fail.
  platform::Result<const gdi::BitmapInfoHeader*> Frame(long sample);
  // The same, null on failure.
  const gdi::BitmapInfoHeader* GetFrame(long sample);

 private:
  // A picture buffer: the 40-byte header, then the rows; and which sample it shows.
  struct Picture {
    std::unique_ptr<std::uint8_t[]> dib;
    gdi::BitmapInfoHeader* header = nullptr;
    long shownSample = -1;    // the sample it was made for
    long pictureSample = -1;  // the sample whose picture it holds (-1: none, or black)
    bool valid = false;
    std::uint8_t* Rows() const { return dib.get() + sizeof(gdi::BitmapInfoHeader); }
  };

  FrameDecoder() = default;
  // Puts the picture of `sample` into `into`; `other` is the other buffer, which may hold it
  // already. An Error when it cannot be read or decoded (`into` then keeps what it showed).
  avi::Status Produce(avi::Stream& stream, long sample, Picture& into, const Picture& other);
  void RunAhead();
  void WaitForAhead();

  avi::StreamHandle::Weak stream_;  // gone with the stream's last handle
  std::unique_ptr<FrameSource> source_;
  long start_ = 0, end_ = 0;
  Picture shown_;  // what GetFrame returned last
  Picture ahead_;  // decode-ahead only: the next sample's picture, made on the thread

  // Decode ahead. The thread uses source_ and ahead_ only between a request and its end, while
  // GetFrame waits for that end before it touches them.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long requested_ = -1;  // the sample to decode ahead, -1 for none
  bool busy_ = false;    // a request is being served
  bool quit_ = false;
};

}  // namespace codec
