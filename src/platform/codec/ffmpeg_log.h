// libavcodec's log, routed through one process-wide callback: errors logged while a capture is
// active on the calling thread become the text of that capture (the reason an encoder refused
// to open reads better than a bare error code); everything else is dropped: a failure is told
// once, by the code that sees it fail.
#pragma once

#include <string>

namespace codec {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The error messages logged on this thread since construction, each trimmed, joined by "; ".
  const std::string& Text() const { return text_; }

  // Adds one formatted log line (the callback's part).
  void AddLine(const char* line);

 private:
  LogCapture* outer_;
  std::string text_;
};

// Installs the callback; called by every user of libavcodec before its first call. Idempotent.
void InstallLibraryLog();

// FFmpeg's own text for one of its error codes (av_strerror), as read after a colon.
std::string AvErrorText(int code);

}  // namespace codec
