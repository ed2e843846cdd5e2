/*
 * An atomic pointer, not owned here, overrides a toolkit object built on the first Dialogs call,
 * so switching needs no lock.
 */
#include "platform/ui/dialog_services.h"

#include <atomic>

#include "platform/ui/qt_dialog_services.h"

namespace ui {

namespace {
std::atomic<DialogServices*> g_installed{nullptr};
}  // namespace

DialogServices& Dialogs() {
  static QtDialogServices toolkit;
  DialogServices* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : toolkit;
}

void SetDialogs(DialogServices* services) { g_installed.store(services, std::memory_order_release); }

}  // namespace ui
