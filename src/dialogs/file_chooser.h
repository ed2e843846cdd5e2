// The one way the program asks the user for a file name, in Open or Save mode.
#pragma once

#include <optional>
#include <string>

#include "dialogs/shared_texts.h"
#include "platform/ui/dialog_services.h"

enum class ChooseMode : unsigned char { Open = 1, Save = 2 };

// Shows the Open or Save dialog, modal to `owner`, and returns the chosen path (at most 259
// bytes), or nothing when the user cancelled or the dialog failed; a failure is reported to
// the user here. A name saved without an extension gets the first filter's (".avi" of the AVI
// filter). Nothing is remembered between calls. Callable from any thread: from another
// thread the dialog still runs on the user-interface thread and this call waits for it.
std::optional<std::string> ChooseFile(ui::Window* owner, const FileFilterList& filter, const std::string& title,
                                      ChooseMode mode);

// What the Open dialog would hand back had the user chosen `path` in it (a file named on the
// command line): its absolute path, or nothing after the report ChooseFile makes when the
// dialog could not hand it back (more than kMaxPathBytes bytes).
std::optional<std::string> TakeNamedFile(ui::Window* owner, const std::string& path);
