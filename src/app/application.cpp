#include "app/application.h"

#include <QApplication>
#include <QSettings>

#include "app/main_dialog.h"
#include "app/message_loop.h"
#include "platform/ui/ui_thread.h"

int RunMainDialog(int showCommand) {
  MessageLoop loop;
  MainDialog dialog;
  if (!dialog.Create()) return 0;
  dialog.Show(showCommand);
  const int exitCode = loop.Run();
  // Whatever still waits for an answer from this thread gets its fallback from now on.
  ui::ShutdownUiCalls();
  return exitCode;
}

int KelvaneMain(const char* programName) {
  int argc = 1;
  char* argv[] = {const_cast<char*>(programName), nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // only the quit message ends the loop
  // The program keeps no settings, and the toolkit's file dialog would keep some of its own.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null/kelvane-keeps-no-settings"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null/kelvane-keeps-no-settings"));
  return RunMainDialog(SW_SHOWDEFAULT);
}
