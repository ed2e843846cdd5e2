// The main dialog: the program's one window, with its menu, the preview area, the overlay
// picture and the status line. It routes every command and message to its handler, filters the
// keyboard like a dialog (Enter and Esc are commands 1 and 2), and owns every message box and
// file dialog of the program.
#pragma once

#include <QRect>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/message_loop.h"
#include "engine/mix_engine.h"
#include "platform/ui/window.h"

class QMenuBar;
class MainDialogWidget;
class OverlayControl;
namespace gdi {
class DibSection;
}

class MainDialog : public KeyboardFilter, public IdleHandler {
 public:
  // Written once while the dialog is created, read by both threads afterwards.
  static ui::Window* window;  // the main dialog; owner of all message boxes and dialogs
  static QMenuBar* menu;      // its menu, or null when the menu could not be made

  MainDialog();
  ~MainDialog() override;
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // Builds the dialog from its template, hidden; OnInitDialog runs during the creation. False
  // when there is no window.
  bool Create();
  // Shows it the way the process was asked to start (minimised or not).
  void Show(int showCommand);

  // A command by its number, from the menu, the keyboard or anywhere else.
  void OnCommand(int id);

  // Handlers.
  bool OnInitDialog();
  int OnOpenMainAvi();
  // Open main AVI with `path` as the user's choice, without the dialog: the file named on the
  // command line. The same load, layout and messages; refused the same way during a mix.
  int OpenMainAvi(const std::string& path);
  int OnOpenTopPng();
  int OnMix();
  int OnStop();
  void OnExit();
  void OnAbout();
  void OnOk();
  void OnCancel();
  int OnMove();
  int OnClose();
  // Picture > Placement...: the modal Placement dialog. While it is open the preview shows the
  // first frame as the mix will make it and follows every change; OK keeps the placement.
  int OnPlacement();
  // Picture > Show on the frame: the preview shows the first frame as the mix will make it, the
  // picture on it and not below it; again: the window as before.
  int OnShowOnFrame();

  // Files dropped on the window: an AVI opens as Open main AVI would with that path, a picture as
  // Open top PNG would. A drop is taken only when it holds local files, at most one AVI and one
  // picture and nothing else, and only while those Open commands are enabled (not during a mix).
  bool AcceptsDrop(const std::vector<std::string>& paths) const;
  int OnDropFiles(const std::vector<std::string>& paths);

  // Sizes the dialog to the source and the overlay and repaints the preview. While the preview
  // shows the mixed frame (Show on the frame, or the Placement dialog open, with a first frame
  // loaded) the picture is on the frame: its control below is hidden and has no room kept.
  int UpdateLayout();

  // Keyboard filter: the dialog manager's handling of Enter and Esc.
  bool PreTranslateMessage(QObject* receiver, QEvent* event) override;
  // Idle handler: does nothing, on purpose (see the definition).
  bool OnIdle() override;

  bool destroyed() const { return destroyed_; }

 private:
  // Destroys the window as far as the user can tell (it disappears and takes no more input)
  // and posts the quit message; the widget itself is deleted when the dialog object goes.
  void EndDialog(int exitCode);

  // The first frame as the mix will make it with the placement shown (the dialog's while it is
  // open), when the preview is to show it; null otherwise.
  std::unique_ptr<gdi::DibSection> MakeMixedFrame() const;
  // Shows a changed placement: the preview repainted (laid out anew only if what it shows
  // changes kind).
  void RefreshPreview();
  // The preview control's rectangle on the screen, for the Placement dialog to leave in view.
  QRect PreviewOnScreen() const;

  std::unique_ptr<MainDialogWidget> widget_;
  std::unique_ptr<OverlayControl> overlayControl_;
  bool destroyed_ = false;
  bool showOnFrame_ = false;                    // Show on the frame is checked
  std::optional<engine::Placement> trying_;     // the Placement dialog's, while it is open
  std::unique_ptr<gdi::DibSection> mixedFrame_;  // what the preview shows, or null
};

// Show commands the process may be started with.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWDEFAULT = 10;
