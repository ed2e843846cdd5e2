/*
 * Shows message boxes through the dialog service and builds their texts.
 */
#include "dialogs/messages.h"

#include <cstdio>

#include "dialogs/shared_texts.h"
#include "platform/ui/dialog_services.h"
#include "platform/ui/window.h"

int ShowMessage(const std::string& text, unsigned type) {
  return ui::Dialogs().MessageBox(ui::MainWindow(), text, kAppCaption, type);
}

std::string FormatText(const char* format, const std::string& value) {
  char text[1024];
  // A result over 1023 bytes is cut, possibly inside a character.
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}
