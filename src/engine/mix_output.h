// Where a mix's frames and audio go. An AVI file of ours: the frames at sample numbers, at the
// source's own samples for an AVI source, else at the output's constant rate (frames repeated or
// left out by their times, as FFmpeg's constant-rate output does); the audio added after the
// video into the room left for it beside the frames of its time. Or a container of libavformat's
// (MKV, MP4, MOV, WebM): the frames and the audio packets with their own times, interleaved as
// they come.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/frame_compositor.h"
#include "engine/mix_run.h"
#include "engine/video_input.h"
#include "platform/codec/compressors.h"

namespace engine {

// A time of `t` units of fromNum / fromDen seconds in units of toNum / toDen seconds, to the
// nearest (halves away from zero, as FFmpeg's constant-rate output); 0 for a unit of no length.
inline std::int64_t RescaleTime(std::int64_t t, std::int64_t fromNum, std::int64_t fromDen, std::int64_t toNum,
                                std::int64_t toDen) {
  using Wide = __int128;
  const Wide num = Wide(t) * fromNum * toDen, den = Wide(fromDen) * toNum;
  if (den <= 0) return 0;
  const Wide twice = 2 * num + (num >= 0 ? den : -den);
  return static_cast<std::int64_t>(twice / (2 * den));
}

// The input frame each sample (AVI) or tick (other containers) written holds, in the order
// written: a failure at a sample is told as the frame the user knows.
class WrittenFrames {
 public:
  void Add(std::int64_t at, long frame) { written_.push_back({at, frame}); }
  long Count() const { return static_cast<long>(written_.size()); }
  // How many were written at times before `at`: the frames in a file that ends there.
  long CountBefore(std::int64_t at) const {
    return static_cast<long>(std::lower_bound(written_.begin(), written_.end(), at,
                                              [](const std::pair<std::int64_t, long>& w, std::int64_t t) {
                                                return w.first < t;
                                              }) -
                             written_.begin());
  }
  // The frame written at `at`, or the last one written before; -1 before any.
  long FrameAt(std::int64_t at) const {
    auto it = std::lower_bound(written_.begin(), written_.end(), at,
                               [](const std::pair<std::int64_t, long>& w, std::int64_t t) { return w.first < t; });
    return it == written_.end() ? (written_.empty() ? -1 : written_.back().second) : it->second;
  }

 private:
  std::vector<std::pair<std::int64_t, long>> written_;
};

class MixOutput {
 public:
  virtual ~MixOutput() = default;
  // Writes the frame buffer as input frame `frame` (which may be written more than once, later,
  // or not at all at a constant rate). The failure of a write ends the video.
  virtual platform::Status WriteFrame(const FrameCompositor& compositor, const InputFrame& frame) = 0;
  // Writes what is held back and completes the video. On a failure, *lostFrame is the number of
  // the first frame that is not in the file (-1 when none is known).
  virtual platform::Status FinishVideo(const FrameCompositor& compositor, long* lostFrame) = 0;
  // After a failed write: the first frame not in the file.
  virtual long FirstLostFrame() const = 0;
  // The frames in the file as it stands (those before the first one lost, after a failure),
  // repeated ones included, those left out not.
  virtual long FramesWritten() const = 0;
  // Once the video is complete: what its times made of the frames (repeated, left out), told as
  // a note, or a warning where they had gaps to fill.
  virtual void TellTiming(MixRun& run) const = 0;
  // The audio, once the video is complete; nothing after a stop.
  virtual void CopyAudio(MixRun& run) = 0;
};

// The output the request asks for, created with its compressing stream for `input`'s frames;
// the source's audio is planned in (AVI) or its streams added (other containers). An Error filed
// under the step that failed (MIX_E_OUTPUT_CREATE, MIX_E_OUTPUT_STREAM, MIX_E_COMPRESSOR,
// MIX_E_INPUT_FORMAT, MIX_E_CONTAINER).
platform::Result<std::unique_ptr<MixOutput>> CreateOutput(MixRun& run, const VideoInput& input,
                                                          const FrameCompositor& compositor,
                                                          codec::CompressOptions options);

}  // namespace engine
