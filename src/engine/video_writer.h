// The video of a mix once its output is made: every frame of the source composed and written
// until the end or a stop (the frame loop), then the verdict on how the video ended (where the
// source was cut off, the first frame lost to a failed write, a video without a frame) and the
// output's video completed.
#pragma once

#include "engine/frame_compositor.h"
#include "engine/mix_output.h"
#include "engine/mix_run.h"
#include "engine/video_input.h"

namespace engine {

// Writes `input`'s frames through the compositor into `output` and completes the output's video.
// A frame that cannot be decoded is a warning (the frame before it is written again), a source
// cut off before its last frame (or before the frames its header counts) a warning that ends the
// video there. False, with the outcome Failed and its error, when the video cannot be written.
bool WriteVideo(MixRun& run, VideoInput& input, FrameCompositor& compositor, MixOutput& output);

}  // namespace engine
