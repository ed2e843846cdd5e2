// The mix itself, for the AVI tests of what it writes: the output, its interleaved audio, its
// stops.
#pragma once

#include <string>

#include "engine/mix_engine.h"

namespace avitest {

// `source` mixed into `output` by the engine, as the window mixes it without a picture: the
// compressor of `fourcc` ("" uncompressed frames), the source's first audio stream planned in
// beside the frames and copied after them (or `audio`); stopped, when asked, once
// `stopAfterFrames` frames or `stopAfterChunks` audio chunks are written (-1: never).
struct MixAsked {
  std::string fourcc;
  engine::MixRequest::Audio audio = engine::MixRequest::Audio::First;
  long stopAfterFrames = -1;
  long stopAfterChunks = -1;
};
engine::MixOutcome Mixed(const std::string& source, const std::string& output, const MixAsked& asked = {});

}  // namespace avitest
