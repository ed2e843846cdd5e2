// Process start and end.
#pragma once

// Creates the main dialog, shows it and runs the message loop; returns the loop's exit code,
// or 0 when the dialog cannot be created. A `fileToOpen` is opened as Open main AVI would open
// it, once the loop runs.
int RunMainDialog(int showCommand, const char* fileToOpen = nullptr);

// The exit code when the window cannot be shown: no display, or the one named cannot be opened.
// (0 is Exit and the close box, 1 Enter, 2 Esc.)
inline constexpr int kExitNoDisplay = 3;

// The whole run of the program: the toolkit started with the program's name only (the command
// line means nothing to it), the main dialog with `fileToOpen` (or nothing) opened in it, then
// the process-wide records released in order. Returns the process exit code. Without a display
// it says so in one line and ends the process with kExitNoDisplay.
int KelvaneMain(const char* programName, const char* fileToOpen = nullptr);
