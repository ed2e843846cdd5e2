// Command numbers of the main dialog's menu and keys.
#pragma once

// The control numbers (control::) of the main dialog are those its layout uses.
#include "preview/dialog_layout.h"

namespace command {
inline constexpr int kOk = 1;               // Enter
inline constexpr int kCancel = 2;           // Esc
inline constexpr int kAbout = 32772;        // Help > About...
inline constexpr int kOpenMainAvi = 32773;  // File > Open main AVI...
inline constexpr int kOpenTopPng = 32774;   // File > Open top PNG...
inline constexpr int kMix = 32775;          // File > Mix...
inline constexpr int kExit = 32776;         // File > Exit
inline constexpr int kStop = 32777;         // File > Stop
inline constexpr int kPlacement = 32778;    // Picture > Placement...
inline constexpr int kShowOnFrame = 32779;  // Picture > Show on the frame (checked or not)
inline constexpr int kAboutAlias = 57664;   // the About command's other number; no menu item
}  // namespace command
