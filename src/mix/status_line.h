// The status line: the control that shows progress during a mix, and the text it shows once a
// job has ended. The mix writes its timing text here; the job control shows it.
#pragma once

#include <string>

#include "platform/ui/window.h"

struct StatusLine {
  static ui::Window* control;     // the status text control of the main dialog
  static char finalText[256];     // NUL-terminated; empty at start

  // finalText is written by the worker and read by the job control, which may give up waiting
  // for a worker that is still running: both go through these, under a lock of their own.
  static void SetFinalText(const std::string& text);
  static std::string FinalText();
  static void ClearFinalText();
};
