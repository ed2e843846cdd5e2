// Command numbers of the main dialog's menu and keys.
#pragma once

namespace command {
inline constexpr int kOk = 1;               // Enter
inline constexpr int kCancel = 2;           // Esc
inline constexpr int kAbout = 32772;        // Help > About...
inline constexpr int kOpenMainAvi = 32773;  // File > Open main AVI...
inline constexpr int kOpenTopPng = 32774;   // File > Open top PNG...
inline constexpr int kMix = 32775;          // File > Mix...
inline constexpr int kExit = 32776;         // File > Exit
inline constexpr int kStop = 32777;         // File > Stop
inline constexpr int kAboutAlias = 57664;   // the About command's other number; no menu item
}  // namespace command

// Control numbers of the main dialog.
namespace control {
inline constexpr int kPicture = 1000;  // the overlay picture
inline constexpr int kPreview = 1001;  // the source's first frame
inline constexpr int kStatus = 1002;   // the status line
}  // namespace control
