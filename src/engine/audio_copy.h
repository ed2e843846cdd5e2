// The audio copy: the source's first audio stream added to the completed output, chunk by chunk
// and byte for byte, at the same sample positions (into the room the output left for it, see
// audio_plan.h). Nothing is decoded or compressed.
#pragma once

#include "engine/mix_run.h"

namespace engine {

// Copies the source's `n`-th audio stream (from 0) into the AVI output until the stream's end or
// a stop. A source without audio, or whose audio has no readable header or format, is a note,
// and the output keeps its video only; audio that cannot be read to its end is a warning
// (outcome.audioCut), the output keeping what was copied. An output that cannot be reopened or
// written is a failure.
void CopyAudio(MixRun& run, int n);

}  // namespace engine
