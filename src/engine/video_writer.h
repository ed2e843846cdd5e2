// The video part of a mix: every sample of the source's video stream composed and compressed into
// a new file at the output path, which is then completed.
#pragma once

#include "engine/mix_run.h"
#include "platform/avi/avi_stream.h"

namespace engine {

// Opens the compositor on `sourceVideo`, asks for the compressor (before the output is touched),
// creates the output and its compressed stream, and writes every frame until the end or a stop.
// Leaves the outcome Failed with its error when a step fails; a frame that cannot be decoded is
// a warning (the frame before it is written again), a source cut off before its last frame a
// warning that ends the video there.
void WriteVideo(MixRun& run, const avi::StreamHandle& sourceVideo);

}  // namespace engine
