// kelvane-mix's command line: what the user asked for, parsed and checked, before any file is
// touched. Nothing here reads the disk, so a usage error never costs work.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/mix_engine.h"
#include "platform/error.h"

namespace cli {

enum class ProgressMode { Auto, Bar, Json, None };
enum class ExistingOutput { Refuse, Overwrite, Skip };

struct CommandLine {
  enum class Action { Mix, Help, Version, ListCodecs } action = Action::Mix;
  std::vector<std::string> sources;
  std::string picture;  // empty: none, frames are re-encoded as they are
  std::string output;   // empty: each output beside its source, named NAME-mixed.avi
  std::string codec;    // empty: uncompressed
  std::optional<int> quality;         // 0..100
  std::optional<int> keyFrameEvery;   // >= 1
  std::optional<int> dataRate;        // KB/s, >= 1
  engine::Placement placement;
  int jobs = 1;  // 0: one per core
  ProgressMode progress = ProgressMode::Auto;
  ExistingOutput existing = ExistingOutput::Refuse;
  // The outputs' container for a folder (or beside the sources); none: each source's own where
  // it can be written, else AVI. A named output file takes its extension's.
  std::optional<media::Container> format;
  int videoStream = 0;
  engine::MixRequest::Audio audio = engine::MixRequest::Audio::First;
};

// Parses argv[1..]. A usage error (CLI_E_USAGE) says in one line what is wrong (without the
// program's name).
platform::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string HelpText();

}  // namespace cli
