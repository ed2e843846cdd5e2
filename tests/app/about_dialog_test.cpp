/*
 * Checks what the About box contains, which result closing it gives, and where it sits relative to
 * its owner and the screen. The content and placement tests read a box that is built but not
 * shown, so what they expect must be in place after construction. The closing test runs the box
 * modally through RunAbout, with the input queued beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/about_dialog.h"

namespace {

// Runs the box modally and lets `act` close it once it is up; returns the box's result.
int RunAbout(QWidget* owner, const std::function<void(AboutDialog&)>& act) {
  AboutDialog about(owner);
  // Queued before exec() because exec() blocks: the timer fires once the modal loop runs. If `act`
  // leaves the box open, the test hangs.
  QTimer::singleShot(0, [&] { act(about); });
  return about.exec();
}

TEST(AboutDialog, ShowsNameVersionIconGroupAndADefaultOkButton) {
  AboutDialog about(nullptr);
  EXPECT_EQ(about.windowTitle(), "About");
  bool textFound = false;
  for (auto* label : about.findChildren<QLabel*>()) {
    if (label->text() == "kelvane Application v2.0") textFound = true;
  }
  EXPECT_TRUE(textFound);
  auto* icon = about.findChild<QLabel*>("icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  EXPECT_EQ(about.findChildren<QGroupBox*>().size(), 1);
  auto buttons = about.findChildren<QPushButton*>();
  // Fatal on a wrong count, since buttons[0] below must exist.
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), "OK");
  EXPECT_TRUE(buttons[0]->isDefault());
}

TEST(AboutDialog, EveryWayOutClosesIt) {
  struct Case {
    const char* name;
    std::function<void(AboutDialog&)> act;
    int result;
  };
  const Case cases[] = {
      {"OK button", [](AboutDialog& a) { QTest::mouseClick(a.findChild<QPushButton*>(), Qt::LeftButton); }, 1},
      {"Enter", [](AboutDialog& a) { QTest::keyClick(&a, Qt::Key_Return); }, 1},
      {"Esc", [](AboutDialog& a) { QTest::keyClick(&a, Qt::Key_Escape); }, 2},
      {"close box", [](AboutDialog& a) { a.close(); }, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(RunAbout(nullptr, c.act), c.result) << c.name;
}

TEST(AboutDialog, IsCentredOverItsOwnerAndKeptInsideTheWorkArea) {
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  owner.setGeometry(work.x() + 100, work.y() + 120, 600, 400);
  owner.show();
  {
    AboutDialog about(&owner);
    const QRect box = about.frameGeometry();
    const QRect ref = owner.frameGeometry();
    // The owner's middle minus half the box, each halving truncated: owner left 100 and width 600,
    // box width 301, gives 400 - 150 = 250.
    EXPECT_EQ(box.x(), (ref.left() + ref.left() + ref.width()) / 2 - box.width() / 2);
    EXPECT_EQ(box.y(), (ref.top() + ref.top() + ref.height()) / 2 - box.height() / 2);
  }
  // An owner hanging off the bottom-right corner: the box stays inside the work area.
  owner.move(work.right() - 50, work.bottom() - 30);
  AboutDialog about(&owner);
  // QRect::right() is left + width - 1, the last column inside, so equality still fits.
  EXPECT_LE(about.frameGeometry().right(), work.right());
  EXPECT_LE(about.frameGeometry().bottom(), work.bottom());
}

}  // namespace
