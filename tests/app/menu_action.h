// The main window's menu entries, as the app tests trigger them.
#pragma once

#include <QAction>
#include <QMenu>

#include "app/main_dialog.h"

namespace apptest {

// The menu entry that sends `command`, or null when the menu has none.
inline QAction* ActionFor(int command) {
  for (QAction* top : MainDialog::menu->actions())
    for (QAction* a : top->menu()->actions())
      if (!a->isSeparator() && a->data().toInt() == command) return a;
  return nullptr;
}

}  // namespace apptest
