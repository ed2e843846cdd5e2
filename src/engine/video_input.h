// Where a mix's frames come from: an AVI file's video stream, sample by sample as it is stored
// (the window's described source), or another container's, frame by frame in presentation order
// with the timestamps a player shows them at. Either way the frames arrive as 24-bit rows of the
// size a player shows (blue, green, red; bottom-up, each row padded to 4 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/mix_engine.h"
#include "platform/avi/avi_stream.h"
#include "platform/error.h"
#include "platform/media/source_file.h"

namespace engine {

// One frame as it arrives: its number as the progress counts it (1 for the first) and its time
// in ticks of the input's unit.
struct InputFrame {
  long number = 0;
  std::int64_t time = 0;
};

class VideoInput {
 public:
  virtual ~VideoInput() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The frames the progress counts: an AVI stream's samples, another container's count or its
  // duration at the average rate.
  virtual long FramesTotal() const = 0;
  // The count is exact and known before the frames are decoded (an AVI stream's samples, which
  // the window shows so), rather than an estimate the frames correct as they come.
  virtual bool CountsAhead() const { return false; }
  // The frames a header claims where the file holds fewer (an AVI file cut off after its header
  // was written); 0 where it claims none.
  virtual long DeclaredFrames() const { return 0; }
  // The timestamps' unit, seconds = ticks × num / den; the average frame rate, num / den a second.
  virtual std::int64_t TimeNum() const = 0;
  virtual std::int64_t TimeDen() const = 0;
  virtual std::int64_t RateNum() const = 0;
  virtual std::int64_t RateDen() const = 0;
  // The frames' times are the sample numbers of a constant rate (an AVI stream's), so that an AVI
  // output keeps them; otherwise they are the frames' own times.
  virtual bool TimesAreSamples() const { return false; }
  // The stream header an AVI file of these frames gets: an AVI source's own; otherwise one at
  // the average rate, of the frames' size.
  virtual avi::StreamInfo AviStreamHeader() const;
  // What the source is, for messages: "AVI", "MP4", ...
  virtual std::string Container() const = 0;
  // What the reader tells of the source before its first frame: a note (a display matrix's turn
  // that is no quarter turn, shown as the nearest one), a warning (a part of the file's index it
  // does not follow, for what it would cost).
  struct Notice {
    platform::Error what;
    NoticeKind kind;
  };
  virtual std::vector<Notice> OpeningNotices() const { return {}; }

  // The next frame into `rows` (stride bytes apart, with codec::kPictureSlack to spare after
  // them); false at the end. An Error for a frame that cannot be read or decoded: that frame is
  // passed (*frame says which it was) and `rows` keep what they held; its cause AVIERR_CUTOFF
  // when the file ends there.
  virtual platform::Result<bool> Next(std::uint8_t* rows, std::int64_t stride, InputFrame* frame) = 0;
};

// A video stream of an AVI file: its frames decoded by the frame decoders, the next one ahead
// while this one is composed. An Error filed under the step that failed (engine/mix_errors.h).
platform::Result<std::unique_ptr<VideoInput>> OpenAviVideo(const avi::StreamHandle& stream);

// The `videoStream`-th video stream of the container in `file`, any FFmpeg reads. An Error with
// media's code (media/media_errors.h) or the decoder's.
platform::Result<std::unique_ptr<VideoInput>> OpenContainerVideo(const media::SourceFile& file, int videoStream);

}  // namespace engine
