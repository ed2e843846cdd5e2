// The output in a container of libavformat's (see mix_output.h).
#pragma once

#include "engine/mix_output.h"

namespace engine {

platform::Result<std::unique_ptr<MixOutput>> CreateContainerOutput(MixRun& run, const VideoInput& input,
                                                                   const FrameCompositor& compositor,
                                                                   codec::CompressOptions options);

}  // namespace engine
