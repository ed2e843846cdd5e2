// The status line: the control that shows progress during a mix, and the text it shows once a
// job has ended. The mix writes its timing text here; the job control shows it.
#pragma once

#include "platform/ui/window.h"

struct StatusLine {
  static ui::Window* control;     // the status text control of the main dialog
  static char finalText[256];     // NUL-terminated; empty at start
};
