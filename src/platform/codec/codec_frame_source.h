// Compressed samples through libavcodec. AVI stores no timestamps: a sample's picture is the
// one the decoder shows in that place of the display order, so streams that reorder frames
// (B-frames, packed bitstreams) still give every sample its own picture. Sequential requests
// feed the decoder on; a jump restarts it at the nearest earlier key frame.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/codec/ffmpeg_handles.h"
#include "platform/error.h"
#include "platform/codec/frame_source.h"
#include "platform/codec/picture_converter.h"

namespace codec {

class CodecFrameSource : public FrameSource {
 public:
  // A decoder for the stream whose format block is `format` (a BITMAPINFOHEADER whose
  // biCompression names the codec, then the codec's extradata) and whose samples are
  // [start, end). An Error (CODEC_E_NODECODER) when libavcodec has no decoder for it or cannot
  // open one: "no decoder for FourCC 'ABCD'".
  static platform::Result<std::unique_ptr<CodecFrameSource>> Open(const std::vector<std::uint8_t>& format, long start,
                                                                  long end);

  bool Decode(avi::Stream& stream, long sample, const OutputPicture& out) override;

 private:
  struct Picture {
    FramePtr frame;
    long rank = 0;  // place in the display order: the sample it is the picture of
  };

  CodecFrameSource() = default;

  void Restart(long at);
  // Sends the next sample (or the end of the stream) to the decoder; false when it cannot be read.
  bool FeedNext(avi::Stream& stream);
  void Send(const AVPacket* packet);  // nullptr: the end of the stream
  // Takes every picture the decoder has ready, with its place in the display order.
  void Collect(long wanted);
  long RankOf(const AVFrame& frame);
  bool Deliver(const AVFrame& frame, const OutputPicture& out);
  long KeyFrameAtOrBefore(avi::Stream& stream, long sample) const;
  FramePtr SpareFrame();
  void Recycle(FramePtr frame);
  // Brings palette_ to the one in force at `sample`; keeps it when the format cannot be read.
  void FollowPalette(avi::Stream& stream, long sample);

  CodecContextPtr context_;
  PacketPtr packet_;
  BufferPoolPtr packetPool_;
  std::size_t packetPoolSize_ = 0;
  std::vector<std::uint8_t> palette_;  // AVPALETTE_SIZE bytes for palettised codecs, else empty
  std::vector<std::uint8_t> paletteFormat_;    // the format block palette_ came from
  std::vector<std::uint8_t> formatAt_;         // the format block at the sample being fed
  std::vector<std::uint8_t> sentPaletteBytes_;  // the palette the decoder has in this run
  long start_ = 0, end_ = 0;

  // The current run of the decoder: it was restarted at runStart_ and has been fed every sample
  // before nextFeed_.
  bool running_ = false;
  bool draining_ = false;   // the end of the stream was sent
  bool lastPacked_ = false;  // the packet sent last packs two MPEG-4 pictures
  bool exhausted_ = false;  // ...and every picture has come out
  bool sentPalette_ = false;
  bool firstPictureSeen_ = false;
  bool startTooLate_ = false;  // the run began after what the wanted picture depends on
  long wanted_ = 0;            // the sample asked for
  long runStart_ = 0;
  long nextFeed_ = 0;
  std::deque<long> sent_;      // samples of the packets sent whose places are not yet taken
  long sentBase_ = 0;          // the ordinal (count of packets sent before it) of sent_.front()
  long sentCount_ = 0;         // packets sent in this run
  long lastSent_ = 0;          // the sample of the packet sent last (runStart_ - 1 before any)
  long triggerOrdinal_ = -1;   // ordinal of the packet sent last (sentCount_ while draining)
  long lastOrdinal_ = -1;      // the place of the latest picture, in packets
  long lastRank_ = 0;          // ...and its sample
  std::deque<Picture> ahead_;  // pictures ranked after the one asked for, in display order
  Picture previous_;           // the latest picture ranked before the one asked for
  std::vector<FramePtr> spare_;
  PictureConverter converter_;
};

}  // namespace codec
