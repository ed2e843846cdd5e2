// What kelvane-mix tells the user while a batch runs: bars on a terminal, one JSON object per
// line for wrappers, a line per finished file otherwise, and the summary. Called from every
// mix's thread; one lock keeps the lines whole.
//
// Where each thing goes:
//   failure  "kelvane-mix: SOURCE: reason" on standard error, in every mode, once
//   warning  "kelvane-mix: warning: SOURCE: text" on standard error, in every mode; the file is
//            still mixed, and is "done, with warnings"
//   note     "note: SOURCE text" on standard output with bars or plain lines; a "note" event
//            in JSON; nothing with --progress none
// Names that hold control characters or bytes that are not UTF-8 are quoted ($'a\nb.avi'), so
// that each of these is one line.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/progress_lines.h"

namespace cli {

class Progress {
 public:
  // `mode` Auto is resolved here: Bar when `err` is a terminal, else plain lines.
  Progress(ProgressMode mode, const std::vector<std::string>& sources, const std::vector<std::string>& outputs,
           std::FILE* out = stdout, std::FILE* err = stderr);

  void Started(size_t file);
  // Before frame n (1-based) of total.
  void Frame(size_t file, long n, long total);
  // Before audio chunk n (1-based), once the frames are done.
  void AudioChunk(size_t file, long n);
  // Something the user may like to know that is neither a failure nor a warning, in words that
  // follow the source's name: "has no audio; the output has video only".
  void Note(size_t file, const std::string& text);
  // The file is still mixed, but not as the user may think: "ends at frame 50 of 100".
  void Warning(size_t file, const std::string& text);
  // `reason` says why for every outcome but Done (a skipped file's is made here when empty).
  void Finished(size_t file, FileOutcome outcome, const std::string& reason, long frames);
  // After the last file: an end for every file not begun (stopped), then the summary.
  void Summary();

  ProgressMode mode() const { return mode_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct File {
    std::string source, output;
    FileCounts counts;
    std::string reason;
    std::vector<std::string> warnings;
    Clock::time_point start, lastJson;
    double seconds = 0;
  };

  void Json(size_t file, const char* event, Clock::time_point now);
  void DrawBars(bool force);
  void EraseBars();
  void FileLine(const File& f);
  // `text` on `stream` as whole lines, the bars erased before and drawn again after.
  void Say(std::FILE* stream, const std::string& text);
  std::string Label(const File& f) const;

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
