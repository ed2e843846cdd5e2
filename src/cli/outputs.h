// Where each source's output goes, and how it gets there: named from the command line, refused
// when it would replace a source or the picture, written under a temporary name in its own
// folder and renamed only when complete.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/error.h"

namespace cli {

struct PlannedOutput {
  std::string source;
  std::string output;   // the final name, as the user gave it
  std::string writeTo;  // where it is written: the output, or the regular file it is a link to
  media::Container container = media::Container::Avi;  // what the output is written as
  std::optional<platform::Error> refusal;  // the source is not mixed, for this reason (a failure)
  bool skip = false;    // --skip-existing and the output exists
};

// The container a source is in, by its first bytes, where a mix can write it; AVI otherwise,
// and for anything but a regular file, which is not read (a FIFO would block).
media::Container SourceContainer(const std::string& source);

// One entry per source, in order. Each output's container: a named output file's extension's
// (--format or AVI without a known one); in a folder or beside its source, --format's, else
// its source's; named like its source with that container's extension. Creates the output folder when several sources go into it,
// and the folder of an output file that -o names in a folder that does not exist yet.
// Only a missing name or a regular file is ever written, directly or through a link: a device,
// a FIFO, a socket or a link to any of them (or to nothing) is refused.
// A usage error (CLI_E_USAGE) when the command line cannot name the outputs at all (several
// sources and -o names something that is not a folder).
platform::Result<std::vector<PlannedOutput>> PlanOutputs(const CommandLine& line);

// The temporary name an output is written under: ".NAME.HOST.PID.N.kelvane-part" in its folder,
// so that a later run on this machine can tell a killed run's leftovers from a live one's. When
// that would pass the folder's longest file name (NAME_MAX), NAME becomes its first bytes, "~"
// and a hash of the whole name (TemporaryNamePart), so that every name the file system takes
// can be written.
std::string TemporaryNameFor(const std::string& output);

// The NAME of the temporary names of `output` on this host: the output's own name, or its
// shortened form (first bytes, "~", 16 hex digits of its 64-bit FNV-1a hash) when the whole
// temporary name would be longer than `nameMax` bytes.
std::string TemporaryNamePart(const std::string& outputName, const std::string& host, size_t nameMax);

// This machine's name as it appears in temporary names (dots and slashes as underscores).
std::string HostName();

// Removes the temporary files of `output` left by runs on this machine that no longer live.
void RemoveStaleTemporaries(const std::string& output);

// Moves the finished temporary file to its final name; with `replace` false an output that
// appeared meanwhile is kept and the move fails, and with `replace` true the new file keeps
// the permission bits of the one it replaces, and anything but a regular file that appeared
// there meanwhile is kept (the move fails). A failure's reason names the output (never the
// temporary file).
platform::Status MoveIntoPlace(const std::string& temporary, const std::string& output, bool replace);

// The temporary file of one output (TemporaryNameFor): removed when this goes, whatever ended
// the mix, unless it was moved into place.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::string& output) : path_(TemporaryNameFor(output)) {}
  ~TemporaryOutput();
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::string& path() const { return path_; }
  // MoveIntoPlace; once it has succeeded, the file is the output's and is kept.
  platform::Status MoveTo(const std::string& output, bool replace);

 private:
  std::string path_;
  bool moved_ = false;
};

// `text` (a reason or warning of the mix, which wrote to the temporary file) with the temporary
// file's name replaced by the output's: the user never asked for the temporary one.
std::string NamingTheOutput(std::string text, const std::string& temporary, const std::string& output);

}  // namespace cli
