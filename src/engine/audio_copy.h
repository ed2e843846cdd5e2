// The audio copy: the source's first audio stream added to the completed output, chunk by chunk
// and byte for byte, at the same sample positions (into the room the output left for it, see
// audio_plan.h). Nothing is decoded or compressed.
#pragma once

#include <cstdint>

#include "engine/mix_run.h"

namespace engine {

// Whether an audio stream's format (a WAVEFORMATEX) describes sound: at least the 14 bytes of
// a WAVEFORMAT, one channel or more, and a sample rate readers take (1 to 2^31 - 1 a second).
// A stream whose format does not is not copied: readers refuse a whole file for it (FFmpeg's
// libavformat does), while its frames are fine.
bool AudioFormatDescribesSound(const std::uint8_t* format, long size);

// Copies the source's `n`-th audio stream (from 0), read through the source as it was opened,
// into the completed AVI output until the stream's end or a stop. A source without audio, or whose audio has no readable header or a format that
// describes no sound, is a note, and the output keeps its video only; audio that cannot be read
// to its end (a file cut off while it was mixed included) is a warning (outcome.audioCut), the
// output keeping what was copied. An output that cannot be reopened or written is a failure.
void CopyAudio(MixRun& run, int n);

}  // namespace engine
