#include "mix/status_line.h"

ui::Window* StatusLine::control = nullptr;
char StatusLine::finalText[256] = {};
