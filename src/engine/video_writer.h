// The mix after its source is open: every frame of the source composed and compressed into the
// output, which is then completed, and the audio after it.
#pragma once

#include <memory>

#include "engine/mix_run.h"
#include "engine/video_input.h"

namespace engine {

// Opens the compositor on `input`'s frames, asks for the compressor (before the output is
// touched), creates the output, writes every frame until the end or a stop, completes it and has
// the audio copied. Leaves the outcome Failed with its error when a step fails; a frame that
// cannot be decoded is a warning (the frame before it is written again), a source cut off before
// its last frame (or before the `declaredFrames` its header counts) a warning that ends the
// video there.
void WriteVideo(MixRun& run, std::unique_ptr<VideoInput> input, long declaredFrames);

}  // namespace engine
