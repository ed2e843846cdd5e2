#include "app/application.h"

#include <QApplication>
#include <QSettings>

#include "app/main_dialog.h"
#include "app/message_loop.h"
#include "app/mix_job_control.h"
#include "overlay/overlay_image.h"
#include "preview/source_video.h"
#include "platform/ui/ui_thread.h"

int RunMainDialog(int showCommand) {
  MessageLoop loop;
  MainDialog dialog;
  if (!dialog.Create()) return 0;
  dialog.Show(showCommand);
  const int exitCode = loop.Run();
  // Whatever still waits for an answer from this thread gets its fallback from now on, and the
  // worker of a mix that did not stop in time is waited for before the window goes.
  ui::ShutdownUiCalls();
  WaitForMixWorker();
  return exitCode;
}

int KelvaneMain(const char* programName) {
  // The process-wide records exist, empty, before anything runs: the source video, then the
  // overlay picture (the imaging services' one holder from start to exit).
  SourceVideo::Instance();
  overlay::OverlayImage::Instance();

  int argc = 1;
  char* argv[] = {const_cast<char*>(programName), nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // only the quit message ends the loop
  // The program keeps no settings, and the toolkit's file dialog would keep some of its own.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null/kelvane-keeps-no-settings"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null/kelvane-keeps-no-settings"));
  const int exitCode = RunMainDialog(SW_SHOWDEFAULT);
  // Released in reverse order: the overlay (which stops the imaging services), then the source.
  overlay::OverlayImage::Instance().Release();
  SourceVideo::Instance().Reset();
  return exitCode;
}
