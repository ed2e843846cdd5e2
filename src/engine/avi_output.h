// The AVI output (see mix_output.h), written by the AVI services.
#pragma once

#include "engine/mix_output.h"

namespace engine {

platform::Result<std::unique_ptr<MixOutput>> CreateAviOutput(MixRun& run, const VideoInput& input,
                                                             const FrameCompositor& compositor,
                                                             codec::CompressOptions options);

}  // namespace engine
