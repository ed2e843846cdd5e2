// The compressor of a mix's frames: it takes 24-bit pictures in order, each with its time,
// compresses them with the chosen compressor on a thread of its own (the caller makes the next
// picture meanwhile) and writes the packets into a packet sink: an AVI file's video stream or a
// container's. Uncompressed pictures are written as they are, on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/codec/compressors.h"
#include "platform/codec/packet_sink.h"

namespace codec {

struct CompressorEntry;
class EncoderThread;

// Bytes after a picture that a compressor may read (see CompressOptions::roomAfterPictures).
inline constexpr long kPictureSlack = 256;

// The pictures a compressor takes: width × height pixels of 3 bytes (blue, green, red), each row
// padded to a multiple of 4 bytes, the bottom row first unless topDown.
struct PictureFormat {
  int width = 0, height = 0;
  bool topDown = false;
  std::int64_t Stride() const;
  std::int64_t Bytes() const { return Stride() * height; }
};

// The unit a compressor's times may count for pictures whose times count `unit`s: that unit where
// every compressor takes it (MPEG-4 counts in 16 bits), else a millisecond.
TimeBase CompressorTimeUnit(TimeBase unit);

class FrameCompressor {
 public:
  // The compressor of options.fccHandler; 0 (or 'DIB ') writes the pictures uncompressed.
  // AVIERR_NOCOMPRESSOR when no installed compressor has that FourCC.
  static platform::Result<std::unique_ptr<FrameCompressor>> Make(const CompressOptions& options);
  ~FrameCompressor();
  FrameCompressor(const FrameCompressor&) = delete;
  FrameCompressor& operator=(const FrameCompressor&) = delete;

  // Opens the compressor for pictures of `format` whose times count `unit`s, at an average rate
  // of `rate` frames a second, and begins `sink` with the stream's parameters (an uncompressed
  // stream's say BGR24, its rows bottom-up unless the format is top-down). A size the compressor
  // cannot take is an Error (CODEC_E_BADSIZE, AVIERR_COMPRESSOR, ...) whose message says why.
  // The sink must outlive the compressor's Finish.
  platform::Status Open(const PictureFormat& format, TimeBase unit, TimeBase rate, PacketSink& sink);

  // Compresses the picture of `time` (times increase from one picture to the next; with
  // CompressOptions::roomAfterPictures the rows have kPictureSlack readable bytes after them,
  // and the conversion runs on several threads) and writes its packets with that time, once
  // compressed: a failure to compress or write comes back from a later Write or from Finish. The
  // first failure ends the writing: nothing is written after it, every later Write returns it,
  // and FirstLostTime says where the stream ends. The rows may be reused once Write returns.
  platform::Status Write(std::int64_t time, const std::uint8_t* rows);
  // Writes the packets the compressor holds back and ends its thread; the first failure not told
  // yet. Safe to call again.
  platform::Status Finish();
  // After a failure: the time of the first picture that is not in the stream (those before it
  // all are). -1 while nothing failed.
  std::int64_t FirstLostTime() const;

  // The FourCC an AVI file names the compressor by: once open, the one its encoder writes (0 for
  // uncompressed pictures); before, its table's.
  avi::FourCC Handler() const;
  bool Uncompressed() const { return entry_ == nullptr; }
  // "the H.264 (x264) compressor"
  std::string Name() const;

 private:
  FrameCompressor() = default;
  platform::Status OpenEncoder(TimeBase unit, TimeBase rate, PacketSink& sink);
  platform::Status BeginUncompressed(TimeBase unit, TimeBase rate, PacketSink& sink);

  const CompressorEntry* entry_ = nullptr;  // null: uncompressed
  CompressOptions options_;
  PictureFormat format_;
  PacketSink* sink_ = nullptr;
  std::unique_ptr<EncoderThread> encoder_;
  avi::FourCC handler_ = 0;
  // A failed write of uncompressed pictures: the time, and the failure every later Write returns.
  std::int64_t firstLost_ = -1;
  platform::Status failure_;
};

}  // namespace codec
