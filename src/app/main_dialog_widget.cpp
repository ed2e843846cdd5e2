#include "app/main_dialog_widget.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>

#include "app/commands.h"
#include "app/dialog_units.h"
#include "app/main_dialog.h"
#include "platform/ui/controls.h"

namespace {

struct MenuItem {
  const char* text;  // null: a separator
  int command;
  bool checkable = false;
};

}  // namespace

MainDialogWidget::MainDialogWidget(MainDialog* dialog) : dialog_(dialog) {
  // A caption with the system menu, a sizing border and a minimise box; no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("kelvane"));
  setFont(DialogUnits::DialogFont());
  setFocusPolicy(Qt::StrongFocus);
  // The layout sizes the window to its pictures, however small; the toolkit must not hold it
  // at the menu bar's width.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
}

void MainDialogWidget::BuildControls() {
  const DialogUnits units(font());
  // The whole client area is 334 x 219 units; the menu bar, attached afterwards, takes its
  // height from it.
  resize(units.X(334), units.Y(219));

  // The controls lie on the client area's surface, which scrolls when the screen is too small
  // for the window the layout asks for.
  auto* area = new ui::ClientArea(this);
  setCentralWidget(area);
  QWidget* client = area->Surface();

  auto* picture = new ui::PictureBox(client);
  picture->setGeometry(units.ToPixels(7, 111, 15, 13));

  auto* preview = new ui::PreviewSurface(client);
  preview->setGeometry(units.ToPixels(7, 7, 128, 64));

  auto* status = new QLabel(client);
  status->setGeometry(units.ToPixels(7, 86, 240, 10));
  status->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // a left-aligned static text: from the top, line by line
  status->setTextFormat(Qt::PlainText);

  for (QWidget* c : {static_cast<QWidget*>(picture), static_cast<QWidget*>(preview), static_cast<QWidget*>(status)})
    c->setFocusPolicy(Qt::NoFocus);
  ui::SetControlId(picture, control::kPicture);
  ui::SetControlId(preview, control::kPreview);
  ui::SetControlId(status, control::kStatus);
}

QMenuBar* MainDialogWidget::LoadMenu() {
  static const MenuItem kFileMenu[] = {
      {"&Open main AVI...", command::kOpenMainAvi},
      {"&Open top PNG...", command::kOpenTopPng},
      {nullptr, 0},
      {"&Mix...", command::kMix},
      {"&Stop", command::kStop},
      {nullptr, 0},
      {"E&xit", command::kExit},
  };
  // Mnemonics of their own: P is no other title's, L and S no other item's of this menu.
  static const MenuItem kPictureMenu[] = {
      {"P&lacement...", command::kPlacement},
      {"&Show on the frame", command::kShowOnFrame, true},
  };
  static const MenuItem kHelpMenu[] = {{"&About...", command::kAbout}};

  auto* bar = new QMenuBar(this);
  bar->setNativeMenuBar(false);
  auto addMenu = [&](const char* title, const MenuItem* items, size_t count) {
    QMenu* popup = bar->addMenu(QString::fromUtf8(title));
    for (size_t i = 0; i < count; ++i) {
      if (!items[i].text) {
        popup->addSeparator();
        continue;
      }
      QAction* action = popup->addAction(QString::fromUtf8(items[i].text));
      action->setData(items[i].command);
      action->setCheckable(items[i].checkable);
      const int id = items[i].command;
      QObject::connect(action, &QAction::triggered, this, [this, id] { dialog_->OnCommand(id); });
    }
  };
  addMenu("&File", kFileMenu, std::size(kFileMenu));
  addMenu("&Picture", kPictureMenu, std::size(kPictureMenu));
  addMenu("&Help", kHelpMenu, std::size(kHelpMenu));
  return bar;
}

void MainDialogWidget::closeEvent(QCloseEvent* event) {
  // The handler decides; the toolkit must not close the window by itself.
  event->ignore();
  dialog_->OnClose();
}

void MainDialogWidget::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  dialog_->OnMove();
}
