/*
 * Points file descriptor 2 at a file in memory and later reads that back as one line; a capture_
 * of -1 means nothing is captured, so a repeated Take returns empty.
 */
#include "cli/stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "cli/text_forms.h"

namespace cli {

StderrCapture::StderrCapture() {
  // Text already buffered belongs to the real standard error, so it must leave before the
  // descriptor moves.
  std::fflush(stderr);
  capture_ = memfd_create("kelvane-mix-stderr", MFD_CLOEXEC);
  if (capture_ < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || dup2(capture_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    close(capture_);
    saved_ = capture_ = -1;
  }
}

StderrCapture::~StderrCapture() { Take(); }

std::string StderrCapture::Take() {
  if (capture_ < 0) return {};
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  // Enough for any library's few lines; the rest is dropped.
  std::string text(4096, '\0');
  // Reads from offset 0, because the file's own position stands after what was written.
  const ssize_t n = pread(capture_, text.data(), text.size(), 0);
  close(capture_);
  saved_ = capture_ = -1;
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);

  std::string joined;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) joined += (joined.empty() ? "" : "; ") + line;
    start = end + 1;
  }
  return OneLine(joined);
}

}  // namespace cli
