/*
 * Keeps the closing text in one fixed buffer; its lock is private to this unit, so outside code
 * reaches the buffer under the lock only through these functions.
 */
#include "mix/status_line.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_finalTextMutex;
}  // namespace

ui::Window* StatusLine::control = nullptr;
char StatusLine::finalText[256] = {};

void StatusLine::SetFinalText(const std::string& text) {
  std::lock_guard lock(g_finalTextMutex);
  // Text of 256 bytes or more is cut to its first 255 and the NUL.
  std::snprintf(finalText, sizeof finalText, "%s", text.c_str());
}

std::string StatusLine::FinalText() {
  std::lock_guard lock(g_finalTextMutex);
  return finalText;
}

void StatusLine::ClearFinalText() {
  std::lock_guard lock(g_finalTextMutex);
  finalText[0] = '\0';
}
