// Before the first frame the output learns where the audio copy will put the source's audio, so
// that it leaves room for each chunk beside the frames of its time and the copy fills it: the
// output is interleaved although its audio is added after its video.
#pragma once

#include <string>

#include "platform/avi/avi_file.h"

namespace engine {

// Walks the source's audio stream `audio` with the copy's own chunk-size queries, from the
// stream's start, and hands the plan to `output`. Without an audio stream, or with one the
// queries cannot walk (or without a readable format, or with one that describes no sound: the
// copy would not add it), nothing is planned and the copy appends the audio after the video.
void PlanAudio(const avi::StreamHandle& audio, avi::FileHandle* output);

}  // namespace engine
