// Process start and end.
#pragma once

// Creates the main dialog, shows it and runs the message loop; returns the loop's exit code,
// or 0 when the dialog cannot be created.
int RunMainDialog(int showCommand);

// The exit code when the window cannot be shown: no display, or the one named cannot be opened.
// (0 is Exit and the close box, 1 Enter, 2 Esc.)
inline constexpr int kExitNoDisplay = 3;

// The whole run of the program: the toolkit started with the program's name only (the command
// line means nothing to us or to it), the main dialog, then the process-wide records released
// in order. Returns the process exit code. Without a display it says so in one line and ends
// the process with kExitNoDisplay.
int KelvaneMain(const char* programName);
