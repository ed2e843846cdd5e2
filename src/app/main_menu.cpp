/*
 * Each call walks the menu bar afresh for the item whose data holds the command number, then reads
 * or changes its state; a null menu or unknown number changes nothing and reads as false.
 */
#include "app/main_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction* FindItem(QMenuBar* menu, int command) {
  if (!menu) return nullptr;
  for (QAction* top : menu->actions()) {
    if (!top->menu()) continue;
    // One level of submenus is searched; a separator without data would read as 0.
    for (QAction* item : top->menu()->actions())
      if (!item->isSeparator() && item->data().toInt() == command) return item;
  }
  return nullptr;
}

}  // namespace

void EnableMenuItem(QMenuBar* menu, int command, unsigned flags) {
  if (QAction* item = FindItem(menu, command)) item->setEnabled(!(flags & MF_GRAYED));
}

bool IsMenuItemEnabled(QMenuBar* menu, int command) {
  QAction* item = FindItem(menu, command);
  return item && item->isEnabled();
}

void CheckMenuItem(QMenuBar* menu, int command, bool checked) {
  if (QAction* item = FindItem(menu, command)) item->setChecked(checked);
}

bool IsMenuItemChecked(QMenuBar* menu, int command) {
  QAction* item = FindItem(menu, command);
  return item && item->isChecked();
}
