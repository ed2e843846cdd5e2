// The main menu's items, addressed by command number.
#pragma once

class QMenuBar;

inline constexpr unsigned MF_ENABLED = 0x0;
inline constexpr unsigned MF_GRAYED = 0x1;

// Enables or grays the item with the command number; on the user-interface thread.
void EnableMenuItem(QMenuBar* menu, int command, unsigned flags);
bool IsMenuItemEnabled(QMenuBar* menu, int command);

// Puts a check mark on a checkable item, or takes it off.
void CheckMenuItem(QMenuBar* menu, int command, bool checked);
bool IsMenuItemChecked(QMenuBar* menu, int command);
