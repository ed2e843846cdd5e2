// A batch: every source of the command line mixed by the engine, up to --jobs at once on
// threads of this process, each into a temporary file that becomes its output when complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/outputs.h"
#include "platform/codec/compressors.h"
#include "platform/error.h"

namespace imaging {
class Bitmap;
}

namespace cli {

// Decodes the picture for every mix of the batch (the imaging services running).
platform::Result<std::shared_ptr<const imaging::Bitmap>> LoadPicture(const std::string& path);

struct BatchCounts {
  int done = 0, failed = 0, stopped = 0, skipped = 0;
};

// Runs the plan while `running` reads 1; once it does not, every running mix ends at its next
// frame or audio chunk and no more start. Reports through a Progress of `line.progress`.
// `compression` gives the compressor of each output's container.
BatchCounts RunBatch(const CommandLine& line, const std::vector<PlannedOutput>& plan,
                     std::shared_ptr<const imaging::Bitmap> picture,
                     const std::function<codec::CompressOptions(media::Container)>& compression,
                     const std::atomic<std::uint8_t>& running);

}  // namespace cli
