// Process start and end.
#pragma once

// Creates the main dialog, shows it and runs the message loop; returns the loop's exit code,
// or 0 when the dialog cannot be created.
int RunMainDialog(int showCommand);

// The whole run of the program: the toolkit started with the program's name only (the command
// line means nothing to us or to it), the main dialog, then the process-wide records released
// in order. Returns the process exit code.
int KelvaneMain(const char* programName);
