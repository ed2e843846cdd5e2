// One libavcodec encoder fed with 24-bit BGR pictures: converts each picture once into the
// encoder's pixel format and hands out the compressed packets with the times and key flags the
// encoder gave them. No frame is reordered (no B-frames: AVI keeps no timestamps); encoders that
// hold frames back (threads, look-ahead) give them out later, and Flush gives out the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/avi/avi_types.h"
#include "platform/codec/compressor_table.h"
#include "platform/codec/ffmpeg_handles.h"
#include "platform/codec/packet_sink.h"
#include "platform/codec/picture_converter.h"

namespace codec {

struct EncoderSettings {
  int width = 0, height = 0;
  std::uint32_t frameScale = 1, frameRate = 25;  // seconds per frame = scale / rate
  // Pictures come with timestamps in ticks of timeNum / timeDen seconds (a container's unit) and
  // frameScale / frameRate is only their average rate; 0: the sample numbers count frames.
  std::int64_t timeNum = 0, timeDen = 0;
  bool globalHeader = false;  // the codec's headers kept once by the container, not in every key frame
  std::uint32_t quality = 0xFFFFFFFF;            // 0..10000; above: the compressor's default
  std::uint32_t keyFrameEvery = 0;               // frames; 0: the compressor's own (defaultKeyFrameEvery)
  std::uint32_t bytesPerSecond = 0;              // 0: no data rate
  int threads = 0;                               // the codec's and the conversion's; 0: one per core
};

class VideoEncoder {
 public:
  // Opens the encoder. On failure an Error: CODEC_E_BADSIZE when the encoder refuses this
  // picture size (it opens for others), AVIERR_NOCOMPRESSOR when it is not installed,
  // AVIERR_MEMORY, AVIERR_COMPRESSOR otherwise; its message says why, in the encoder's own words
  // where it gave them ("the H.264 compressor needs an even width and height (321 x 241)").
  static platform::Result<std::unique_ptr<VideoEncoder>> Open(const CompressorEntry& entry,
                                                              const EncoderSettings& settings);
  ~VideoEncoder();

  // The FourCC an AVI file names the codec by (codec/riff_codec_tags.h), 0 where it has none.
  avi::FourCC fourcc() const { return fourcc_; }
  // The stream's codec parameters (codec, size, extradata, colours), its tag the FourCC.
  platform::Status Parameters(AVCodecParameters* parameters) const;

  // Receives each compressed packet; a failure is passed back to the caller of Encode or Flush.
  using Deliver = std::function<platform::Status(const Packet& packet)>;

  // Compresses the picture of time `time` (the packets' pts): `height` rows of 3-byte BGR
  // pixels, `stride` bytes apart, the bottom row first unless `topDown`. Returns the first
  // failure of the encoder (CODEC_E_ENCODE) or of `deliver`.
  avi::Status Encode(std::int64_t time, const std::uint8_t* rows, std::int64_t stride, bool topDown,
                      const Deliver& deliver);

  // Encode in two halves, for a caller that converts pictures on one thread while the encoder
  // compresses on another. Prepare converts the picture of `time` into a frame of the
  // encoder's format that neither the encoder nor `busy` (a prepared frame not yet compressed)
  // holds, reading the caller's rows where they lie; with `roomAfter` (kPackedPadding readable
  // bytes after the picture) a conversion to YUV runs on swscale's threads. Null when memory is
  // lacking or the rows do not fit. Compress compresses a prepared frame. Prepare runs on one
  // thread at a time, and so do Compress and Flush.
  AVFrame* Prepare(std::int64_t time, const std::uint8_t* rows, std::int64_t stride, bool topDown, bool roomAfter,
                   const AVFrame* busy = nullptr);
  avi::Status Compress(AVFrame* frame, const Deliver& deliver);

  // Gives out the frames the encoder still holds; afterwards it takes no more pictures.
  avi::Status Flush(const Deliver& deliver);

 private:
  VideoEncoder() = default;
  AVFrame* WritableFrame(const AVFrame* busy);
  avi::Status Drain(const Deliver& deliver);

  const CompressorEntry* entry_ = nullptr;
  CodecContextPtr context_;
  PacketPtr packet_;
  std::vector<FramePtr> frames_;  // pictures in the encoder's format; reused once it lets go
  std::int64_t inputBytes_ = 0;  // stride × height of the pictures it takes
  PictureConverter converter_;
  // The same conversion on swscale's threads, for pictures with room after them; only where it
  // costs enough to share (RGB to YUV; RGB to RGB is a shuffle).
  std::unique_ptr<PictureConverter> threadedConverter_;
  avi::FourCC fourcc_ = 0;
  int frameQuality_ = 0;  // every frame's quality (lambda), 0 for none
  bool flushed_ = false;
  std::int64_t lastTime_ = -1;
};

}  // namespace codec
