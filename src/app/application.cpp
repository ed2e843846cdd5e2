#include "app/application.h"

#include <QApplication>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/message_loop.h"
#include "app/mix_job_control.h"
#include "overlay/overlay_image.h"
#include "preview/source_video.h"
#include "platform/ui/ui_thread.h"

namespace {

// What the toolkit says while it starts is held back: if it finds no display it ends the
// process with a fatal message of its own (an abort), and all the user needs is one line.
struct HeldMessage {
  QtMsgType type;
  std::string category, file, function;
  int line;
  QString text;
};
std::vector<HeldMessage> g_heldMessages;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    g_heldMessages.push_back({type, context.category ? context.category : "", context.file ? context.file : "",
                              context.function ? context.function : "", context.line, text});
    return;
  }
  // Nothing else stops the toolkit's start: there is no display, or the one named cannot be opened.
  const char* display = std::getenv("DISPLAY");
  const std::string which = display && *display ? "cannot open display '" + std::string(display) + "'"
                                                : std::string("DISPLAY is not set");
  std::fprintf(stderr, "kelvane: no display to show the window on (%s); to start it in a virtual display: xvfb-run -a kelvane\n",
               which.c_str());
  std::fflush(stderr);
  std::_Exit(kExitNoDisplay);
}

// The toolkit, started with the program's name only, or the process ended with kExitNoDisplay.
std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
  const QtMessageHandler previous = qInstallMessageHandler(HoldStartupMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  for (const HeldMessage& m : g_heldMessages)
    previous(m.type, QMessageLogContext(m.file.c_str(), m.line, m.function.c_str(), m.category.c_str()), m.text);
  g_heldMessages.clear();
  return app;
}

}  // namespace

int RunMainDialog(int showCommand, const char* fileToOpen) {
  MessageLoop loop;
  MainDialog dialog;
  if (!dialog.Create()) return 0;
  dialog.Show(showCommand);
  if (fileToOpen) {
    // From inside the loop, as the Open command runs: its message boxes have the window shown
    // under them and the loop's keyboard handling around them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&dialog, path = std::string(fileToOpen)] { dialog.OpenMainAvi(path); },
        Qt::QueuedConnection);
  }
  const int exitCode = loop.Run();
  // Whatever still waits for an answer from this thread gets its fallback from now on, and the
  // worker of a mix that did not stop in time is waited for before the window goes.
  ui::ShutdownUiCalls();
  WaitForMixWorker();
  return exitCode;
}

int KelvaneMain(const char* programName, const char* fileToOpen) {
  // A write past the file size limit (ulimit -f) fails with EFBIG and the mix says "file too
  // large", instead of the process dying of SIGXFSZ with the output half written.
  signal(SIGXFSZ, SIG_IGN);
  // The process-wide records exist, empty, before anything runs: the source video, then the
  // overlay picture (the imaging services' one holder from start to exit).
  SourceVideo::Instance();
  overlay::OverlayImage::Instance();

  int argc = 1;
  char* argv[] = {const_cast<char*>(programName), nullptr};
  const std::unique_ptr<QApplication> app = StartToolkit(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // only the quit message ends the loop
  // The program keeps no settings, and the toolkit's file dialog would keep some of its own.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null/kelvane-keeps-no-settings"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null/kelvane-keeps-no-settings"));
  const int exitCode = RunMainDialog(SW_SHOWDEFAULT, fileToOpen);
  // Released in reverse order: the overlay (which stops the imaging services), then the source.
  overlay::OverlayImage::Instance().Release();
  SourceVideo::Instance().Reset();
  return exitCode;
}
