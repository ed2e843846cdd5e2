// Where each source's output goes, and how it gets there: named from the command line, refused
// when it would replace a source or the picture, written under a temporary name in its own
// folder and renamed only when complete.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace cli {

struct PlannedOutput {
  std::string source;
  std::string output;  // the final name
  std::string refusal;  // not empty: the source is not mixed, for this reason (a failure)
  bool skip = false;    // --skip-existing and the output exists
};

// One entry per source, in order. Creates the output folder when several sources go into it.
// False, with `usageError` set, when the command line cannot name the outputs at all (several
// sources and -o names something that is not a folder).
bool PlanOutputs(const CommandLine& line, std::vector<PlannedOutput>* plan, std::string* usageError);

// The temporary name an output is written under: ".NAME.HOST.PID.N.kelvane-part" in its folder,
// so that a later run on this machine can tell a killed run's leftovers from a live one's.
std::string TemporaryNameFor(const std::string& output);

// Removes the temporary files of `output` left by runs on this machine that no longer live.
void RemoveStaleTemporaries(const std::string& output);

// Moves the finished temporary file to its final name; with `replace` false an output that
// appeared meanwhile is kept and the move fails. Empty on success, else the reason.
std::string MoveIntoPlace(const std::string& temporary, const std::string& output, bool replace);

}  // namespace cli
