#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/commands.h"
#include "app/dialog_units.h"
#include "app/main_dialog.h"
#include "main_window_test.h"
#include "menu_action.h"
#include "app/mix_job_control.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "platform/ui/controls.h"
#include "platform/ui/debug_output.h"
#include "preview/source_video.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "platform/ui/scripted_dialogs.h"
#include "platform/ui/ui_thread.h"

namespace {

struct MenuEntry {
  std::string text;  // "-" for a separator
  int command;
  bool operator==(const MenuEntry&) const = default;
};

std::vector<MenuEntry> Entries(QMenu* menu) {
  std::vector<MenuEntry> out;
  for (QAction* a : menu->actions())
    out.push_back(a->isSeparator() ? MenuEntry{"-", 0} : MenuEntry{a->text().toStdString(), a->data().toInt()});
  return out;
}

using apptest::ActionFor;

using MainDialogTest = apptest::MainWindowTest;

TEST_F(MainDialogTest, WindowHasItsCaptionControlsAndClientSize) {
  QWidget* window = MainDialog::window;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "kelvane");
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  const DialogUnits units(DialogUnits::DialogFont());
  // The menu bar takes its height from the 334 x 219 client area.
  EXPECT_EQ(window->size(), QSize(units.X(334), units.Y(219)));

  struct Control { int id; QRect dialogUnits; };
  for (Control c : {Control{control::kPicture, {7, 111, 15, 13}}, Control{control::kPreview, {7, 7, 128, 64}},
                    Control{control::kStatus, {7, 86, 240, 10}}}) {
    QWidget* w = ui::GetDlgItem(window, c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->geometry(), units.ToPixels(c.dialogUnits.x(), c.dialogUnits.y(), c.dialogUnits.width(),
                                            c.dialogUnits.height()))
        << c.id;
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << c.id;
  }
  EXPECT_EQ(StatusLine::control, ui::GetDlgItem(window, control::kStatus));
  EXPECT_EQ(ui::GetWindowText(StatusLine::control), "");
  EXPECT_NE(dynamic_cast<ui::PreviewSurface*>(ui::GetDlgItem(window, control::kPreview)), nullptr);
  EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(MainDialogTest, TheTimingTextIsShownWholeInTheStatusLine) {
  // The timing text ends with a line break: its one line must still be shown from the top,
  // not pushed up and cut by centring two lines.
  ui::SetWindowText(StatusLine::control, "Time taken: Video=379ms, Audio=9ms, Total=388ms\n");
  const QImage shown = StatusLine::control->grab().toImage();
  auto darkInRow = [&](int y) {
    int n = 0;
    for (int x = 0; x < shown.width(); ++x) n += qGray(shown.pixel(x, y)) < 100;
    return n;
  };
  EXPECT_EQ(darkInRow(0), 0);  // nothing cut at the top edge
  int rowsWithText = 0;
  for (int y = 0; y < shown.height(); ++y) rowsWithText += darkInRow(y) > 0;
  EXPECT_GE(rowsWithText, 6);
}

TEST_F(MainDialogTest, MenuHasItsItemsInOrderAllEnabled) {
  ASSERT_NE(MainDialog::menu, nullptr);
  auto tops = MainDialog::menu->actions();
  ASSERT_EQ(tops.size(), 3);
  EXPECT_EQ(tops[0]->text(), "&File");
  EXPECT_EQ(tops[1]->text(), "&Picture");
  EXPECT_EQ(tops[2]->text(), "&Help");
  EXPECT_EQ(Entries(tops[0]->menu()), (std::vector<MenuEntry>{{"&Open main AVI...", 32773},
                                                               {"&Open top PNG...", 32774},
                                                               {"-", 0},
                                                               {"&Mix...", 32775},
                                                               {"&Stop", 32777},
                                                               {"-", 0},
                                                               {"E&xit", 32776}}));
  EXPECT_EQ(Entries(tops[1]->menu()),
            (std::vector<MenuEntry>{{"P&lacement...", command::kPlacement}, {"&Show on the frame", command::kShowOnFrame}}));
  EXPECT_EQ(Entries(tops[2]->menu()), (std::vector<MenuEntry>{{"&About...", 32772}}));
  for (int id : {32772, 32773, 32774, 32775, 32776, 32777, command::kPlacement, command::kShowOnFrame})
    EXPECT_TRUE(ActionFor(id)->isEnabled()) << id;
}

TEST_F(MainDialogTest, OpenCommandsAskForAFileWithTheirTitlesAndFilters) {
  ActionFor(command::kOpenMainAvi)->trigger();
  ActionFor(command::kOpenTopPng)->trigger();
  auto calls = dialogs.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file.title, "Open AVI");
  EXPECT_EQ(calls[0].file.mode, ui::FileDialogMode::Open);
  EXPECT_EQ(calls[0].file.owner, MainDialog::window);
  // The AVI filter first, selected; then every video this program reads; then all files.
  ASSERT_EQ(calls[0].file.filters.size(), 3u);
  EXPECT_EQ(calls[0].file.filters[0].description, "AVI Files (*.avi)");
  EXPECT_EQ(calls[0].file.filters[0].pattern, "*.avi");
  EXPECT_EQ(calls[0].file.filters[1].description, "All videos");
  for (const char* pattern : {"*.avi", "*.mp4", "*.mov", "*.mkv", "*.webm", "*.ts", "*.mts"})
    EXPECT_NE((" " + calls[0].file.filters[1].pattern + " ").find(std::string(" ") + pattern + " "), std::string::npos)
        << pattern;
  EXPECT_EQ(calls[0].file.filters[2].description, "All files (*.*)");
  EXPECT_EQ(calls[1].file.title, "Open PNG");
  EXPECT_EQ(calls[1].file.filters[0].description, "PNG Files (*.png)");
  EXPECT_EQ(calls[1].file.filters[0].pattern, "*.png");
}

TEST_F(MainDialogTest, AboutOpensFromTheMenuAndFromCommand57664) {
  for (int id : {command::kAbout, command::kAboutAlias}) {
    QString seen;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box) {
        seen = box->windowTitle();
        QTest::keyClick(box, Qt::Key_Escape);
      }
    });
    dialog.OnCommand(id);
    EXPECT_EQ(seen, "About") << id;
    EXPECT_FALSE(dialog.destroyed());  // the main dialog goes on
  }
}

TEST_F(MainDialogTest, MovingTheWindowRepaintsThePreviewEachTime) {
  std::string debug;
  ui::SetDebugOutputSink([&](std::string_view text) { debug += text; });
  for (int i = 0; i < 3; ++i) {
    MainDialog::window->move(100 + 10 * i, 120);
    QApplication::processEvents();
  }
  ui::SetDebugOutputSink(nullptr);
  const std::string once = "No picture loaded!\nOut of bounds - box not drawn\n";
  EXPECT_EQ(debug, once + once + once);
}

TEST_F(MainDialogTest, OpenTopPngShowsThePictureAndAFailedLoadNamesTheFile) {
  overlay::OverlayImage::Instance().ResetForTests();
  const std::string png = testsupport::MakeClip({{"color=c=0x20A040:s=48x20,format=rgba"}, {"-frames:v", "1"}, "png"});
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("broken.png"), "not a picture");
  auto* picture = dynamic_cast<ui::PictureBox*>(ui::GetDlgItem(MainDialog::window, control::kPicture));
  ASSERT_NE(picture, nullptr);
  const QSize before = MainDialog::window->size();

  dialogs.AnswerFileDialog(png);
  ActionFor(command::kOpenTopPng)->trigger();
  EXPECT_EQ(picture->Image().size(), QSize(48, 20));
  EXPECT_EQ(picture->size(), QSize(48, 20));
  // Laid out: the picture below the (empty) preview; the window, with no source to fit, keeps
  // the size it started with.
  EXPECT_EQ(picture->pos(), QPoint(ui::GetDlgItem(MainDialog::window, control::kPreview)->x(), 28));
  EXPECT_EQ(MainDialog::window->size(), before);
  EXPECT_TRUE(dialogs.MessageBoxes().empty());

  std::string debug;  // a layout repaints the preview, which says so here
  ui::SetDebugOutputSink([&](std::string_view text) { debug += text; });
  dialogs.AnswerFileDialog(dir.File("broken.png"));
  ActionFor(command::kOpenTopPng)->trigger();
  ui::SetDebugOutputSink(nullptr);
  // The picture loaded before stays, shown where it was.
  EXPECT_EQ(picture->Image().size(), QSize(48, 20));
  EXPECT_EQ(overlay::OverlayImage::Instance().width, 48);
  EXPECT_EQ(debug, "");  // no layout after a failed load
  // The failure is said, naming the file, in the loader's box.
  const auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unable to open " + dir.File("broken.png"));
  EXPECT_EQ(boxes[0].caption, "Kelvane");
  EXPECT_EQ(boxes[0].type, ui::MB_ICONINFORMATION | ui::MB_OK);
  EXPECT_EQ(boxes[0].owner, MainDialog::window);
  overlay::OverlayImage::Instance().ResetForTests();
}

TEST_F(MainDialogTest, TheWindowNeverBecomesSmallerThanItStarts) {
  SourceVideo::Instance().Reset();
  overlay::OverlayImage::Instance().ResetForTests();
  QWidget* window = MainDialog::window;
  QWidget* preview = ui::GetDlgItem(window, control::kPreview);
  QApplication::processEvents();
  const QSize start = window->frameGeometry().size();
  auto size = [&] {
    QApplication::processEvents();
    return window->frameGeometry().size();
  };
  auto mix = [&] {
    ActionFor(command::kMix)->trigger();  // the Save dialog is cancelled: the job ends at once
    EXPECT_TRUE(QTest::qWaitFor([] { return !MixWorkerRunning(); }, 30000));
    WaitForMixWorker();
  };
  auto open = [&](const std::string& path) {
    dialogs.AnswerFileDialog(path);
    ActionFor(command::kOpenMainAvi)->trigger();
  };
  const std::string audioOnly = testsupport::AudioOnlyAvi();
  const std::string small = testsupport::MakeClip({{"testsrc2=size=32x24:rate=25"}, {"-frames:v", "1", "-c:v", "mjpeg"}});
  const int bigWidth = (start.width() + 101) / 2 * 2, bigHeight = (start.height() + 101) / 2 * 2;  // even: MJPEG
  const std::string big = testsupport::MakeClip(
      {{"testsrc2=size=" + std::to_string(bigWidth) + "x" + std::to_string(bigHeight) + ":rate=25"},
       {"-frames:v", "1", "-c:v", "mjpeg"}});

  // Nothing loaded: a Mix, and an Open main AVI that finds no video, leave the window as it is,
  // its menu whole.
  mix();
  EXPECT_EQ(size(), start) << "a Mix with no source";
  open(audioOnly);
  EXPECT_EQ(size(), start) << "an audio-only file with nothing loaded";
  EXPECT_EQ(preview->size(), QSize(0, 0));
  for (QAction* top : MainDialog::menu->actions())
    EXPECT_FALSE(MainDialog::menu->actionGeometry(top).isEmpty()) << top->text().toStdString();
  EXPECT_LT(MainDialog::menu->actionGeometry(MainDialog::menu->actions().last()).right(), MainDialog::menu->width());

  // A source smaller than the window: shown at its own size in a window no smaller than at start.
  open(small);
  ASSERT_EQ(SourceVideo::Instance().isLoaded, 1);
  EXPECT_EQ(preview->size(), QSize(32, 24));
  EXPECT_EQ(size(), start);

  // A bigger one grows the window around it; an audio-only file then leaves that size alone.
  open(big);
  ASSERT_EQ(SourceVideo::Instance().isLoaded, 1);
  EXPECT_EQ(preview->size(), QSize(bigWidth, bigHeight));
  const QSize grown = size();
  EXPECT_GT(grown.width(), bigWidth);
  EXPECT_GT(grown.height(), bigHeight);
  open(audioOnly);
  EXPECT_EQ(SourceVideo::Instance().isLoaded, 0);
  EXPECT_EQ(size(), grown);
  mix();
  EXPECT_EQ(size(), grown);

  // Back to the small source: the window fits it again, down to its starting size and no further.
  open(small);
  EXPECT_EQ(size(), start);
  SourceVideo::Instance().Reset();
}

// A frame larger than the screen keeps its own size in the preview, but the window stays within
// the screen's available area, and its content scrolls to the rest (the picture below).
TEST_F(MainDialogTest, AFrameLargerThanTheScreenScrollsInsideAWindowThatFitsTheScreen) {
  SourceVideo::Instance().Reset();
  overlay::OverlayImage::Instance().ResetForTests();
  QWidget* window = MainDialog::window;
  const QRect area = window->screen()->availableGeometry();
  const int w = (area.width() + 64) / 2 * 2, h = (area.height() / 2 + 32) / 2 * 2;
  const std::string big = testsupport::MakeClip(
      {{"testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25"}, {"-frames:v", "1", "-c:v", "mjpeg"}});
  const std::string picture =
      testsupport::MakeClip({{"color=c=yellow:s=" + std::to_string(w / 2) + "x" + std::to_string(h) + ",format=rgba"},
                             {"-frames:v", "1"}, "png"});
  QWidget* status = ui::GetDlgItem(window, control::kStatus);
  const int statusX = status->x();
  dialogs.AnswerFileDialog(big);
  ActionFor(command::kOpenMainAvi)->trigger();
  dialogs.AnswerFileDialog(picture);
  ActionFor(command::kOpenTopPng)->trigger();
  QApplication::processEvents();
  ASSERT_EQ(SourceVideo::Instance().isLoaded, 1);
  // The window was moved into the screen by the resize: the status text keeps its own place in it.
  EXPECT_EQ(status->x(), statusX);

  QWidget* preview = ui::GetDlgItem(window, control::kPreview);
  EXPECT_EQ(preview->size(), QSize(w, h)) << "the frame at its own size";
  EXPECT_TRUE(area.contains(window->frameGeometry())) << "window " << window->frameGeometry().x() << ","
                                                      << window->frameGeometry().y() << " "
                                                      << window->frameGeometry().width() << "x"
                                                      << window->frameGeometry().height();
  auto* client = window->findChild<ui::ClientArea*>();
  ASSERT_NE(client, nullptr);
  // The content keeps the size the layout gave it; what the window cannot hold scrolls.
  EXPECT_GE(client->Surface()->width(), w);
  EXPECT_GE(client->Surface()->height(), 2 * h);
  ASSERT_GT(client->verticalScrollBar()->maximum(), 0);
  ASSERT_GT(client->horizontalScrollBar()->maximum(), 0);
  client->verticalScrollBar()->setValue(client->verticalScrollBar()->maximum());
  client->horizontalScrollBar()->setValue(client->horizontalScrollBar()->maximum());
  QWidget* shown = ui::GetDlgItem(window, control::kPicture);
  const QRect visible(client->viewport()->mapToGlobal(QPoint(0, 0)), client->viewport()->size());
  EXPECT_TRUE(visible.contains(QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).bottomRight()))
      << "scrolled to the end, the picture's bottom-right corner is in view";

  // A new layout measures from the content's origin: opening the same file again changes nothing.
  const QSize surface = client->Surface()->size();
  dialogs.AnswerFileDialog(big);
  ActionFor(command::kOpenMainAvi)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(client->Surface()->size(), surface);
  EXPECT_EQ(client->verticalScrollBar()->value(), 0);

  // A small source after it: the status text is where it always is, and whole in view (the window,
  // held at its starting size, shows its surface to its edges).
  const std::string small = testsupport::MakeClip({{"testsrc2=size=32x24:rate=25"}, {"-frames:v", "1", "-c:v", "mjpeg"}});
  dialogs.AnswerFileDialog(small);
  ActionFor(command::kOpenMainAvi)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(status->x(), statusX);
  const QRect shownPart(client->viewport()->mapToGlobal(QPoint(0, 0)), client->viewport()->size());
  const QRect statusRect(status->mapToGlobal(QPoint(0, 0)), status->size());
  EXPECT_TRUE(shownPart.contains(statusRect)) << "status " << statusRect.x() << "," << statusRect.y() << " "
                                              << statusRect.width() << "x" << statusRect.height();
  EXPECT_GE(client->Surface()->width(), client->viewport()->width());
  SourceVideo::Instance().Reset();
  overlay::OverlayImage::Instance().ResetForTests();
}

TEST_F(MainDialogTest, ExitEndsWithZero) {
  EXPECT_EQ(RunWith([] { ActionFor(command::kExit)->trigger(); }), 0);
  EXPECT_TRUE(dialog.destroyed());
  EXPECT_FALSE(MainDialog::window->isVisible());
}

TEST_F(MainDialogTest, EnterEndsWithOne) {
  EXPECT_EQ(RunWith([] { QTest::keyClick(MainDialog::window, Qt::Key_Return); }), 1);
}

TEST_F(MainDialogTest, EscEndsWithTwo) {
  EXPECT_EQ(RunWith([] { QTest::keyClick(MainDialog::window, Qt::Key_Escape); }), 2);
}

TEST_F(MainDialogTest, EscStillWorksAfterTheMenuWasOpenedAndClosed) {
  EXPECT_EQ(RunWith([] {
              QMenu* file = MainDialog::menu->actions()[0]->menu();
              MainDialog::menu->setActiveAction(MainDialog::menu->actions()[0]);
              QTimer::singleShot(50, [file] {
                file->hide();  // closed without choosing anything
                QTimer::singleShot(50, [] { QTest::keyClick(MainDialog::menu, Qt::Key_Escape); });
              });
            }),
            2);
}

TEST_F(MainDialogTest, CloseBoxEndsWithZeroWithoutAQuestion) {
  EXPECT_EQ(RunWith([] { MainDialog::window->close(); }), 0);
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

}  // namespace
