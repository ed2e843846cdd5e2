#include "platform/codec/ffmpeg_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace codec {

namespace {

thread_local LogCapture* activeCapture = nullptr;

void LogCallback(void* avcl, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int printPrefix = 1;
  av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &printPrefix);
  // Outside a capture the failure is told by whoever sees it fail, with its reason: a library
  // line of its own on standard error would tell it twice.
  if (activeCapture) activeCapture->AddLine(line);
}

}  // namespace

void LogCapture::AddLine(const char* line) {
  std::string text = line;
  // av_log_format_line2 adds "[codec @ 0x...] " before the first part of a message; the
  // address means nothing to a reader.
  if (!text.empty() && text.front() == '[') {
    auto close = text.find("] ");
    auto at = text.find(" @ ");
    if (close != std::string::npos && at != std::string::npos && at < close)
      text = text.substr(1, at - 1) + ": " + text.substr(close + 2);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  if (!text_.empty()) text_ += "; ";
  text_ += text;
}

void InstallLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(LogCallback); });
}

LogCapture::LogCapture() : outer_(activeCapture) {
  InstallLibraryLog();
  activeCapture = this;
}

LogCapture::~LogCapture() { activeCapture = outer_; }

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) std::snprintf(text, sizeof text, "error %d", code);
  std::string said = text;
  // FFmpeg's texts start upper case ("Invalid data found when processing input").
  if (!said.empty() && said[0] >= 'A' && said[0] <= 'Z' && (said.size() < 2 || !(said[1] >= 'A' && said[1] <= 'Z')))
    said[0] = static_cast<char>(said[0] - 'A' + 'a');
  return said;
}

}  // namespace codec
