// The kelvane-mix command line that makes the same mix as the window, for a user to copy into a
// script or a batch: the same source, picture, placement, output and compressor give the same
// bytes. Only what differs from kelvane-mix's defaults is written, in the shell's quoting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mix_engine.h"
#include "platform/codec/compressors.h"

struct MixCommand {
  std::string source;   // empty: none chosen yet (written as SOURCE.avi, for the user to fill in)
  std::string picture;  // empty: none; then the placement has nothing to place and is left out
  engine::Placement placement;
  std::string output;   // empty: kelvane-mix's own, beside the source
  // As the compression dialog gave it; none: uncompressed, kelvane-mix's default.
  std::optional<codec::CompressOptions> compression;
};

// kelvane-mix [-p PICTURE [--position P] [--margin X,Y] [--opacity N] [--picture-width W|P%]]
// [-c FOURCC [-q Q] [-k K] [-r R]] [-o OUTPUT] SOURCE. The compression options are those that
// kelvane-mix turns back into the same options record, for the compressor as `installed` lists it.
std::string MixCommandLine(const MixCommand& command, const std::vector<codec::CompressorInfo>& installed);

// One word for any POSIX shell (sh, bash, zsh, ...): as it is when it holds nothing the shell would
// act on, otherwise in single quotes, within which only the single quote itself needs a way out.
std::string ShellWord(std::string_view word);

// The window's: the source and picture its records name (made absolute, as the window resolves
// them), `placement`, and the last mix's output and compressor, if a mix got that far.
std::string WindowMixCommandLine(const engine::Placement& placement);
