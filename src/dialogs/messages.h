// The program's own message boxes: owned by the main window, with the program's caption.
#pragma once

#include <string>

// Shows `text` with the box type (buttons and icon) and returns the answer. From another thread
// the box still appears on the interface thread, and the call waits for it.
int ShowMessage(const std::string& text, unsigned type);

// `format` with its one %s replaced by `value`: "Unable to open %s".
std::string FormatText(const char* format, const std::string& value);
