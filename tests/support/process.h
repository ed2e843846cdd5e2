// Running outside programs (ffmpeg, ffprobe, the kelvane binary) from tests, without a shell.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;        // the program's exit code, or -1 when it did not exit normally
  bool timedOut = false;
  std::string out;          // standard output
  std::string err;          // standard error
};

// Runs argv[0] (looked up in PATH) with the arguments; kills it after timeoutSeconds.
ProcessResult Run(const std::vector<std::string>& argv, int timeoutSeconds = 300);

// Runs it and fails the current test (with its standard error) unless it exits with 0.
ProcessResult RunOk(const std::vector<std::string>& argv, int timeoutSeconds = 300);

// Shorthands for the two FFmpeg tools, quiet and non-interactive.
ProcessResult Ffmpeg(std::vector<std::string> args, int timeoutSeconds = 300);
ProcessResult Ffprobe(std::vector<std::string> args, int timeoutSeconds = 120);

}  // namespace testsupport
