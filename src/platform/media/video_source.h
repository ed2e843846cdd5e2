// The frames of one video stream of a container read through libavformat, decoded by libavcodec
// on its own threads, in presentation order with their timestamps, as a player shows them: the
// display matrix applied (its turn and flip), colours converted with the stream's matrix and
// range into the 24-bit rows the mix composes on (blue, green, red; bottom-up, each row padded to
// 4 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/media/source_file.h"

namespace media {

struct VideoFacts {
  int width = 0, height = 0;  // as shown: after the rotation
  // How the coded pictures are shown, as the stream's display matrix says: turned clockwise by
  // `rotation` (0, 90, 180, 270), then mirrored left to right. A matrix's turn that is no quarter
  // turn (statedRotation, whole degrees clockwise) is shown as the nearest quarter turn.
  int rotation = 0;
  bool mirrored = false;
  int statedRotation = 0;
  // The timestamps' unit, seconds = ticks × timeNum / timeDen; the average frame rate.
  std::int64_t timeNum = 1, timeDen = 25;
  std::int64_t rateNum = 25, rateDen = 1;
  long framesEstimate = 0;    // from the container's count or its duration; 0 when unknown
  std::string container;      // "MP4", "Matroska", "MPEG-TS", ...
  std::string codec;          // "h264", "hevc", "prores", ...
  int bitDepth = 8;           // of the coded pictures (10 for most HDR video)
  std::string warning;        // what the file's index made this reader leave out; empty: nothing
};

class VideoSource {
 public:
  // Opens the `videoStream`-th video stream (from 0) of the container in `file`, read through a
  // reader of its own. An Error when the file is no video container this program reads
  // (media_errors.h), has no such stream (MEDIA_E_NO_STREAM), a picture of no size or too large
  // a one, or no decoder takes it (codec::CODEC_E_NODECODER); its message names what the file is
  // or what is missing.
  static platform::Result<std::unique_ptr<VideoSource>> Open(const SourceFile& file, int videoStream = 0);
  // The same for the file at `path`, opened for it alone.
  static platform::Result<std::unique_ptr<VideoSource>> Open(const std::string& path, int videoStream = 0);
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  const VideoFacts& Facts() const { return facts_; }

  // The next frame: its picture into `rows` (Facts' width × height, 24 bits, bottom-up rows
  // `stride` bytes apart, with codec::kPackedPadding bytes to spare after them), its timestamp in
  // the stream's unit counted from the container's start into *pts. False at the end of the
  // stream. A packet the decoder cannot decode is skipped, as players skip it. Where the file is
  // cut off (it breaks off, or its frames end well before the time its header gives them), the
  // end is an Error whose cause is AVIERR_CUTOFF; the frames before it come as usual.
  platform::Result<bool> Next(std::uint8_t* rows, std::int64_t stride, std::int64_t* pts);

 private:
  struct State;
  platform::Result<bool> EndOfFrames();
  explicit VideoSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  VideoFacts facts_;
};

}  // namespace media
