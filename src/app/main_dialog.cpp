#include "app/main_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWindow>

#include "app/about_dialog.h"
#include "app/app_icon.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/place_centred.h"
#include "dialogs/file_chooser.h"
#include "mix/status_line.h"
#include "platform/ui/window.h"

ui::Window* MainDialog::window = nullptr;
QMenuBar* MainDialog::menu = nullptr;

MainDialog::MainDialog() = default;

MainDialog::~MainDialog() {
  if (auto* loop = MessageLoop::ForCurrentThread()) {
    loop->RemoveKeyboardFilter(this);
    loop->RemoveIdleHandler(this);
  }
}

bool MainDialog::Create() {
  widget_ = std::make_unique<MainWindow>(this);
  widget_->BuildControls();
  return OnInitDialog();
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
  StatusLine::control = ui::GetDlgItem(window, control::kStatus);
  StatusLine::finalText[0] = '\0';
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
  std::optional<std::string> path = ChooseFile(window, kAviFilter, "Open AVI", ChooseMode::Open);
  if (!path) return 0;
  UpdateLayout();
  return 0;
}

int MainDialog::OnOpenTopPng() {
  std::optional<std::string> path = ChooseFile(window, kPngFilter, "Open PNG", ChooseMode::Open);
  if (!path) return 0;
  UpdateLayout();
  return 0;
}

int MainDialog::OnMix() { return 0; }

int MainDialog::OnStop() { return 0; }

void MainDialog::OnExit() { EndDialog(0); }
void MainDialog::OnOk() { EndDialog(1); }
void MainDialog::OnCancel() { EndDialog(2); }

void MainDialog::OnAbout() {
  AboutDialog about(QApplication::activeWindow());
  about.exec();
}

int MainDialog::OnMove() { return 0; }

int MainDialog::OnClose() {
  EndDialog(0);
  return 0;
}

int MainDialog::UpdateLayout() { return 0; }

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
