// A source's audio streams as streams of the AVI services, for an AVI output (the interleave
// plan and the audio copy): an AVI source's own, or another container's packets as such a stream.
#pragma once

#include "engine/mix_run.h"
#include "platform/avi/avi_file.h"

namespace engine {

struct SourceAudioStream {
  avi::FileHandle file;      // an AVI source, held open while its stream is read
  avi::StreamHandle stream;  // null: the source has no such audio stream
};

// The source's `n`-th audio stream (from 0). An Error when the source does not open again, or
// when AVI cannot hold the audio's codec.
platform::Result<SourceAudioStream> OpenSourceAudioStream(const MixRun& run, int n);

// How many audio streams the request copies from the source: none, the first, or all.
int AudioStreamsToCopy(const MixRun& run);

}  // namespace engine
