// The program's small table of shared texts: the message-box caption, the title of the output
// file's dialog, and the filters of the file dialogs.
#pragma once

#include <vector>

#include "platform/ui/dialog_services.h"

using FileFilterList = std::vector<ui::FileFilter>;

inline constexpr const char* kAppCaption = "Kelvane";
inline constexpr const char* kSaveAviTitle = "Save AVI";

extern const FileFilterList kAviFilter;  // "AVI Files (*.avi)", then "All files (*.*)"
// Open main AVI's: "AVI Files (*.avi)", then every video this program reads, then "All files (*.*)".
extern const FileFilterList kOpenVideoFilter;
// Open top PNG's: "PNG Files (*.png)", then every picture this program reads, then "All files (*.*)".
extern const FileFilterList kPngFilter;
