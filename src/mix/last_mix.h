// What the window's last mix was given besides its records: the output file and the compressor
// with its settings, as the Save and compression dialogs answered them. The worker writes it once
// the compressor is chosen; the Placement dialog reads it for its command line. Kept for this run
// of the program only.
#pragma once

#include <optional>
#include <string>

#include "platform/codec/compressors.h"

struct LastMixChoice {
  std::string output;
  codec::CompressOptions compression;
};

namespace LastMix {

// Any thread.
void Record(const std::string& output, const codec::CompressOptions& compression);
// Nothing until a mix got as far as its compressor.
std::optional<LastMixChoice> Get();
void Clear();

}  // namespace LastMix
