// Where a mix's frames and audio go. An AVI file of ours: the frames at sample numbers, at the
// source's own samples for an AVI source, else at the output's constant rate (frames repeated or
// left out by their times, as FFmpeg's constant-rate output does); the audio added after the
// video into the room left for it beside the frames of its time. Or a container of libavformat's
// (MKV, MP4, MOV, WebM): the frames and the audio packets with their own times, interleaved as
// they come. Either way the compressor writes into the output's video stream as a packet sink.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/compressed_frames.h"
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

class MixOutput {
 public:
  virtual ~MixOutput() = default;
  // Writes the frame buffer as input frame `frame` (which may be written more than once, later,
  // or not at all at a constant rate). The failure of a write ends the video.
  virtual platform::Status WriteFrame(FrameCompositor& compositor, const InputFrame& frame) = 0;
  // Writes what is held back and completes the video. On a failure, *lostFrame is the number of
  // the first frame that is not in the file (-1 when none is known).
  virtual platform::Status FinishVideo(const FrameCompositor& compositor, long* lostFrame) = 0;
  // Once the video is complete: what its times made of the frames (repeated, left out), told as
  // a note, or a warning where they had gaps to fill.
  virtual void TellTiming(MixRun& run) const = 0;
  // The audio, once the video is complete; nothing after a stop.
  virtual void CopyAudio(MixRun& run) = 0;

  // After a failed write: the first frame not in the file.
  long FirstLostFrame() const { return frames_.FirstLostFrame(); }
  // The frames in the file as it stands (those before the first one lost, after a failure),
  // repeated ones included, those left out not.
  long FramesWritten() const { return frames_.FramesWritten(); }

 protected:
  CompressedFrames frames_;
};

// The AVI output (avi_output.cpp), and the one in a container of libavformat's
// (container_output.cpp), each created with its compressor open for `input`'s frames; the
// source's audio planned in (AVI) or its streams added (other containers). An Error filed under
// the step that failed (MIX_E_OUTPUT_CREATE, MIX_E_OUTPUT_STREAM, MIX_E_COMPRESSOR,
// MIX_E_INPUT_FORMAT, MIX_E_CONTAINER).
platform::Result<std::unique_ptr<MixOutput>> CreateAviOutput(MixRun& run, const VideoInput& input,
                                                             const FrameCompositor& compositor,
                                                             const codec::CompressOptions& options);
platform::Result<std::unique_ptr<MixOutput>> CreateContainerOutput(MixRun& run, const VideoInput& input,
                                                                   const FrameCompositor& compositor,
                                                                   const codec::CompressOptions& options);

}  // namespace engine
