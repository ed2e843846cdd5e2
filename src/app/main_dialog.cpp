#include "app/main_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWindow>

#include "app/about_dialog.h"
#include "app/app_icon.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/mix_job_control.h"
#include "app/place_centred.h"
#include "dialogs/file_chooser.h"
#include "dialogs/messages.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "overlay/overlay_view.h"
#include "platform/ui/dialog_services.h"
#include "platform/ui/window.h"
#include "preview/dialog_layout.h"
#include "preview/source_video.h"

// What the Open top PNG command shows in the window: the picture control and the layout.
class OverlayControl : public overlay::OverlayView {
 public:
  explicit OverlayControl(MainDialog* dialog) : dialog_(dialog) {}

  void ShowPicture(const gdi::DibSection* picture) override {
    ui::SetImage(ui::GetDlgItem(MainDialog::window, control::kPicture), picture, HasAlpha(picture));
  }
  void UpdateLayout() override { dialog_->UpdateLayout(); }

 private:
  // A 32-bit picture carries alpha unless every fourth byte is 0 (a picture without alpha whose
  // unused bytes were left clear); then it is shown opaque.
  static bool HasAlpha(const gdi::DibSection* picture) {
    if (!picture || picture->BitCount() != 32) return false;
    for (int y = 0; y < picture->Height(); ++y) {
      const std::uint8_t* row = picture->Row(y);
      for (int x = 0; x < picture->Width(); ++x)
        if (row[x * 4 + 3] != 0) return true;
    }
    return false;
  }

  MainDialog* dialog_;
};

ui::Window* MainDialog::window = nullptr;
QMenuBar* MainDialog::menu = nullptr;

MainDialog::MainDialog() : overlayControl_(std::make_unique<OverlayControl>(this)) {}

MainDialog::~MainDialog() {
  if (auto* loop = MessageLoop::ForCurrentThread()) {
    loop->RemoveKeyboardFilter(this);
    loop->RemoveIdleHandler(this);
  }
  // The handles go with the window.
  if (window == widget_.get()) {
    window = nullptr;
    menu = nullptr;
    StatusLine::control = nullptr;
    ui::SetMainWindow(nullptr);
  }
}

bool MainDialog::Create() {
  widget_ = std::make_unique<MainWindow>(this);
  widget_->BuildControls();
  // Without its menu the dialog still runs: OnInitDialog's answer only says whether it has one.
  OnInitDialog();
  // The layout fits the window to small pictures, but never below the size it starts with.
  widget_->setMinimumSize(widget_->size());
  return true;
}

void MainDialog::Show(int showCommand) {
  if (showCommand == SW_SHOWMINIMIZED) widget_->showMinimized();
  else widget_->show();
}

bool MainDialog::OnInitDialog() {
  PlaceCentred(widget_.get());
  widget_->setWindowIcon(AppIcon());
  if (auto* loop = MessageLoop::ForCurrentThread()) {
    loop->AddKeyboardFilter(this);
    loop->AddIdleHandler(this);
  }
  window = widget_.get();
  ui::SetMainWindow(window);
  StatusLine::control = ui::GetDlgItem(window, control::kStatus);
  StatusLine::ClearFinalText();
  menu = widget_->LoadMenu();
  if (!menu) return false;
  widget_->setMenuBar(menu);
  return true;
}

void MainDialog::OnCommand(int id) {
  switch (id) {
    case command::kOpenMainAvi: OnOpenMainAvi(); break;
    case command::kOpenTopPng: OnOpenTopPng(); break;
    case command::kMix: OnMix(); break;
    case command::kStop: OnStop(); break;
    case command::kExit: OnExit(); break;
    case command::kAbout:
    case command::kAboutAlias: OnAbout(); break;
    case command::kOk: OnOk(); break;
    case command::kCancel: OnCancel(); break;
    default: break;
  }
}

int MainDialog::OnOpenMainAvi() {
  if (RefuseWhileMixWorkerRuns()) return 0;
  std::optional<std::string> path = ChooseFile(window, kAviFilter, "Open AVI", ChooseMode::Open);
  if (!path) return 0;
  SourceVideo::Instance().Load(path->c_str());
  UpdateLayout();  // whatever the load's outcome
  return 0;
}

int MainDialog::OnOpenTopPng() {
  if (RefuseWhileMixWorkerRuns()) return 0;
  std::optional<std::string> path = ChooseFile(window, kPngFilter, "Open PNG", ChooseMode::Open);
  overlay::OverlayImage::Instance().OpenChosenFile(path ? path->c_str() : nullptr, *overlayControl_);
  return 0;
}

int MainDialog::OnMix() {
  if (!StartMixJob()) return 0;
  UpdateLayout();
  return 0;
}

int MainDialog::OnStop() {
  MixJob::Finish(true);
  return 0;
}

// Exit, Enter and Esc end the program without a question, also during a mix; the job is
// stopped first, so that nothing the worker uses is released under it.
void MainDialog::OnExit() {
  MixJob::Finish(true);
  EndDialog(0);
}

void MainDialog::OnOk() {
  MixJob::Finish(true);
  EndDialog(1);
}

void MainDialog::OnCancel() {
  MixJob::Finish(true);
  EndDialog(2);
}

void MainDialog::OnAbout() {
  AboutDialog about(QApplication::activeWindow());
  about.exec();
}

int MainDialog::OnMove() {
  const SourceVideo& source = SourceVideo::Instance();
  RepaintPreview(ui::GetDlgItem(window, control::kPreview), 0, 0, source, source.width, source.height);
  return 0;
}

int MainDialog::OnClose() {
  if (MixJob::running.load() == 1 &&
      ShowMessage("Mix in progress. Do you really want to exit?", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDNO)
    return 0;
  MixJob::Finish(true);
  EndDialog(0);
  return 0;
}

int MainDialog::UpdateLayout() {
  return LayOutDialog(window, SourceVideo::Instance(), overlay::OverlayImage::Instance());
}

bool MainDialog::PreTranslateMessage(QObject* receiver, QEvent* event) {
  if (!widget_ || destroyed_ || event->type() != QEvent::KeyPress) return false;
  // Keys for the dialog's own window and its controls, menu bar included; an open menu is a
  // window of its own and keeps its keys.
  auto* targetWidget = qobject_cast<QWidget*>(receiver);
  auto* targetWindow = qobject_cast<QWindow*>(receiver);
  const bool ours = (targetWidget && targetWidget->window() == widget_.get()) ||
                    (targetWindow && targetWindow == widget_->windowHandle());
  if (!ours) return false;
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnCommand(command::kOk);
      return true;
    case Qt::Key_Escape:
      OnCommand(command::kCancel);
      return true;
    default:
      return false;
  }
}

bool MainDialog::OnIdle() { return false; }

void MainDialog::EndDialog(int exitCode) {
  if (!destroyed_) {
    destroyed_ = true;
    widget_->hide();
    widget_->setEnabled(false);
  }
  PostQuitMessage(exitCode);
}
