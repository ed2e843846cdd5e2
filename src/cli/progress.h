// What kelvane-mix tells the user while a batch runs: bars on a terminal, one JSON object per
// line for wrappers, a line per finished file otherwise, and the summary. Called from every
// mix's thread; one lock keeps the lines whole.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace cli {

enum class FileOutcome { Pending, Running, Done, Stopped, Failed, Skipped };

const char* OutcomeName(FileOutcome outcome);

class Progress {
 public:
  // `mode` Auto is resolved here: Bar when `err` is a terminal.
  Progress(ProgressMode mode, const std::vector<std::string>& sources, const std::vector<std::string>& outputs,
           std::FILE* out = stdout, std::FILE* err = stderr);

  void Started(size_t file);
  void Frame(size_t file, long n, long total);
  void AudioChunk(size_t file, long n);
  void Notice(size_t file, const std::string& text);
  void Finished(size_t file, FileOutcome outcome, const std::string& reason, long frames);
  // After the last file: the summary.
  void Summary();

  ProgressMode mode() const { return mode_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct File {
    std::string source, output;
    FileOutcome outcome = FileOutcome::Pending;
    std::string reason;
    long frame = 0, total = 0, audioChunk = 0;
    Clock::time_point start, lastJson;
    double seconds = 0;
  };

  double Fps(const File& f, Clock::time_point now) const;
  double Eta(const File& f, Clock::time_point now) const;
  void Json(size_t file, const char* event, Clock::time_point now);
  void DrawBars(bool force);
  void EraseBars();
  std::string BarLine(const File& f, Clock::time_point now) const;
  std::string TotalLine(Clock::time_point now) const;
  void FileLine(const File& f);

  std::mutex mutex_;
  ProgressMode mode_;
  bool plain_ = false;  // Auto without a terminal: finished files and the summary only
  std::FILE* out_;
  std::FILE* err_;
  std::vector<File> files_;
  Clock::time_point batchStart_, lastDraw_;
  int drawnLines_ = 0;
};

}  // namespace cli
