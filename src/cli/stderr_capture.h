// What libraries write straight to standard error while one step runs, kept instead of shown.
// libpng's errors are such lines ("libpng error: IDAT: invalid chunk type": Qt's PNG reader
// leaves libpng its own error printer); the user gets them once, in the reason of the failure.
// Only for steps that run while no other thread writes to standard error.
#pragma once

#include <string>

namespace cli {

class StderrCapture {
 public:
  StderrCapture();  // from here on, file descriptor 2 goes to a file in memory
  ~StderrCapture();  // standard error is given back, whatever was written is dropped
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Gives standard error back and returns what was written meanwhile, as one line: its lines
  // trimmed and joined with "; ". Empty when nothing was, or when nothing could be captured.
  std::string Take();

 private:
  int saved_ = -1;    // the real standard error
  int capture_ = -1;  // the file in memory
};

}  // namespace cli
