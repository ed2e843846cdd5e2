// Picture > Placement... and Picture > Show on the frame: where the mix puts the picture, shown on
// the first frame before the mix; with nothing changed, the window as it always was.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <set>

#include "app/commands.h"
#include "app/main_dialog.h"
#include "app/main_menu.h"
#include "app/placement_dialog.h"
#include "main_window_test.h"
#include "menu_action.h"
#include "mix/last_mix.h"
#include "mix/picture_placement.h"
#include "overlay/overlay_image.h"
#include "placement_script.h"
#include "platform/ui/scripted_dialogs.h"
#include "platform/ui/ui_thread.h"
#include "preview/source_video.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

using apptest::ActionFor;
using apptest::PreviewBytes;
using apptest::WithPlacementDialog;

// Lossless sources (rows a whole number of 4 bytes), each frame different from the next.
std::string Source(int width, int height) {
  return testsupport::MakeClip({{"testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25"},
                                {"-frames:v", "2", "-c:v", "rawvideo", "-pix_fmt", "bgr24"}});
}

// Taller than the window's room below a frame, with soft edges.
std::string TallLogo() {
  return testsupport::MakeClip({{"color=s=48x200,format=rgba"},
                                {"-vf", "geq=r='X*5':g=220:b='Y':a='if(lt(X,24),255,60+Y/2)'", "-frames:v", "1"},
                                "png"});
}

std::string OtherLogo() {
  return testsupport::MakeClip(
      {{"color=s=30x20,format=rgba"}, {"-vf", "geq=r=250:g='X*8':b='Y*12':a='100+X*5'", "-frames:v", "1"}, "png"});
}

// ffmpeg's blend of `logo` over the first frame of `source`: the picture scaled to `scaledWidth`
// (0: its own size) with the mix's filter and faded, at ffmpeg's x:y.
std::string Reference(const std::string& source, const std::string& logo, int scaledWidth, int opacity,
                      const std::string& x, const std::string& y) {
  std::string picture = "[1:v]format=bgra";
  if (scaledWidth > 0) picture += ",scale=" + std::to_string(scaledWidth) + ":-1:flags=" + engine::kScaleFilter;
  picture += ",format=rgba,colorchannelmixer=aa=" + std::to_string(opacity / 100.0) + "[p]";
  return testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", source, "-i", logo, "-filter_complex",
                             picture + ";[0:v][p]overlay=" + x + ":" + y + ":format=rgb", "-frames:v", "1", "-f",
                             "rawvideo", "-pix_fmt", "bgr24", "-"})
      .out;
}

char Mnemonic(const QString& text) {
  const int at = text.indexOf('&');
  return at >= 0 && at + 1 < text.size() ? static_cast<char>(text[at + 1].toLower().toLatin1()) : 0;
}

class PlacementTest : public apptest::MainWindowTest {
 protected:
  void Open(const std::string& source, const std::string& logo) {
    dialogs.AnswerFileDialog(source);
    dialog.OnCommand(command::kOpenMainAvi);
    ASSERT_EQ(SourceVideo::Instance().isLoaded, 1);
    if (logo.empty()) return;
    dialogs.AnswerFileDialog(logo);
    dialog.OnCommand(command::kOpenTopPng);
    ASSERT_GT(overlay::OverlayImage::Instance().width, 0);
  }
  // Chooses a placement in the dialog as a user does, and keeps it with OK.
  void Choose(int position, int margin, int opacity, int widthMode, int width) {
    ASSERT_TRUE(WithPlacementDialog(dialog, [&](PlacementDialog* d) {
      d->positionBox()->setCurrentIndex(position);
      d->marginXSpin()->setValue(margin);
      d->marginYSpin()->setValue(margin);
      d->opacitySpin()->setValue(opacity);
      d->widthBox()->setCurrentIndex(widthMode);
      if (widthMode != PlacementDialog::kOwnSize) d->widthSpin()->setValue(width);
      d->accept();
    }));
  }
  static QWidget* Picture() { return ui::GetDlgItem(MainDialog::window, control::kPicture); }
  static QSize WindowSize() {
    QApplication::processEvents();
    return MainDialog::window->frameGeometry().size();
  }
};

TEST_F(PlacementTest, ThePictureMenuComesAfterFileWithMnemonicsOfItsOwn) {
  const QList<QAction*> tops = MainDialog::menu->actions();
  ASSERT_EQ(tops.size(), 3);
  EXPECT_EQ(tops[1]->text(), "&Picture");
  std::set<char> titles;
  for (QAction* top : tops) EXPECT_TRUE(titles.insert(Mnemonic(top->text())).second) << top->text().toStdString();
  std::set<char> items;
  for (QAction* item : tops[1]->menu()->actions())
    EXPECT_TRUE(items.insert(Mnemonic(item->text())).second) << item->text().toStdString();
  EXPECT_EQ(items.count(0), 0u) << "every item has a mnemonic";
  QAction* show = ActionFor(command::kShowOnFrame);
  EXPECT_TRUE(show->isCheckable());
  EXPECT_FALSE(show->isChecked());
  EXPECT_FALSE(ActionFor(command::kPlacement)->isCheckable());
}

TEST_F(PlacementTest, TheDialogShowsTheCommandLineOfTheSameMixAndOkKeepsWhatItShows) {
  const std::string source = Source(128, 240), logo = TallLogo();
  Open(source, logo);
  const std::string start = "kelvane-mix -p " + logo + " " + source;
  std::vector<std::string> lines;
  bool shown[2] = {false, false};
  // A key the dialog must take: it closes the dialog; a dialog still open is closed here and the
  // key counted as lost.
  auto press = [](PlacementDialog* d, QWidget* to, Qt::Key key) {
    QTest::keyClick(to, key);
    if (!d->isVisible()) return;
    ADD_FAILURE() << "key " << key << " did not close the dialog";
    d->reject();
  };
  // With the message loop running, as in the program, whose own Enter and Esc end it: the dialog's
  // keys must stay the dialog's. File > Exit then ends the loop with 0.
  const int exitCode = RunWith([&] {
    shown[0] = WithPlacementDialog(dialog, [&](PlacementDialog* d) {
      EXPECT_EQ(d->windowTitle(), "Placement");
      EXPECT_EQ(d->positionBox()->currentText(), "Top left");
      EXPECT_EQ(d->marginXSpin()->value(), 0);
      EXPECT_EQ(d->marginYSpin()->value(), 0);
      EXPECT_EQ(d->opacitySpin()->value(), 100);
      EXPECT_EQ(d->widthBox()->currentText(), "Own size");
      EXPECT_FALSE(d->widthSpin()->isEnabled());
      QPlainTextEdit* text = d->commandLineText();
      EXPECT_TRUE(text->isReadOnly());
      EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
      lines.push_back(text->toPlainText().toStdString());
      d->positionBox()->setCurrentIndex(3);
      EXPECT_EQ(d->positionBox()->currentText(), "Bottom right");
      d->marginXSpin()->setValue(16);
      d->marginYSpin()->setValue(16);
      d->opacitySpin()->setValue(50);
      d->widthBox()->setCurrentIndex(PlacementDialog::kPercent);
      d->widthSpin()->setValue(25);
      lines.push_back(text->toPlainText().toStdString());
      // Given in pixels instead, the width stays where it was: a quarter of 128.
      d->widthBox()->setCurrentIndex(PlacementDialog::kPixels);
      EXPECT_EQ(d->widthSpin()->value(), 32);
      lines.push_back(text->toPlainText().toStdString());
      // Enter, wherever the focus is (here in the command line), is OK.
      text->setFocus();
      press(d, text, Qt::Key_Return);
    });
    // Opened again it shows what was kept; Esc closes it (not the program) and keeps nothing of
    // what was changed meanwhile.
    shown[1] = WithPlacementDialog(dialog, [&](PlacementDialog* d) {
      EXPECT_EQ(d->positionBox()->currentText(), "Bottom right");
      EXPECT_EQ(d->widthBox()->currentText(), "Pixels");
      EXPECT_EQ(d->widthSpin()->value(), 32);
      d->opacitySpin()->setValue(10);
      d->positionBox()->setCurrentIndex(4);
      press(d, d->opacitySpin(), Qt::Key_Escape);
    });
    ActionFor(command::kExit)->trigger();
  });
  EXPECT_EQ(exitCode, 0) << "1 or 2: Enter or Esc reached the main window";
  EXPECT_TRUE(shown[0] && shown[1]);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       start,
                       "kelvane-mix -p " + logo + " --position bottom-right --margin 16,16 --opacity 50 "
                       "--picture-width 25% " + source,
                       "kelvane-mix -p " + logo + " --position bottom-right --margin 16,16 --opacity 50 "
                       "--picture-width 32 " + source}));
  const engine::Placement& kept = PicturePlacement::placement;
  EXPECT_EQ(kept.anchor, engine::Anchor::BottomRight);
  EXPECT_EQ(kept.marginX, 16);
  EXPECT_EQ(kept.marginY, 16);
  EXPECT_EQ(kept.opacityPercent, 50);
  EXPECT_EQ(kept.pictureWidth, 32);
  EXPECT_EQ(kept.pictureWidthPercent, 0);
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

// While the dialog is open the preview shows the first frame as the mix would make it, after every
// change; closed, the window is as it was (Show on the frame being off).
TEST_F(PlacementTest, WhileTheDialogIsOpenThePreviewFollowsEachChange) {
  const std::string source = Source(128, 240), logo = TallLogo();
  Open(source, logo);
  const std::string plain = PreviewBytes();
  ASSERT_EQ(plain.size(), 128u * 240 * 3);
  const QSize before = WindowSize();
  ASSERT_FALSE(Picture()->isHidden());

  std::vector<std::pair<std::string, std::string>> shownAndWanted;
  bool pictureHidden = false;
  ASSERT_TRUE(WithPlacementDialog(dialog, [&](PlacementDialog* d) {
    pictureHidden = Picture()->isHidden();
    shownAndWanted.push_back({PreviewBytes(), Reference(source, logo, 0, 100, "0", "0")});
    d->positionBox()->setCurrentIndex(3);
    shownAndWanted.push_back({PreviewBytes(), Reference(source, logo, 0, 100, "main_w-overlay_w", "main_h-overlay_h")});
    d->opacitySpin()->setValue(50);
    shownAndWanted.push_back({PreviewBytes(), Reference(source, logo, 0, 50, "main_w-overlay_w", "main_h-overlay_h")});
    d->marginXSpin()->setValue(9);
    d->widthBox()->setCurrentIndex(PlacementDialog::kPercent);
    d->widthSpin()->setValue(20);
    shownAndWanted.push_back({PreviewBytes(), Reference(source, logo, 26, 50, "main_w-overlay_w-9", "main_h-overlay_h")});
    d->reject();
  }));
  EXPECT_TRUE(pictureHidden) << "the picture is on the frame, not below it";
  for (size_t i = 0; i < shownAndWanted.size(); ++i) {
    EXPECT_LE(testsupport::MaxDifference(shownAndWanted[i].first, shownAndWanted[i].second), 1) << "change " << i;
    if (i > 0) {
      EXPECT_NE(shownAndWanted[i].first, shownAndWanted[i - 1].first) << "change " << i;
    }
  }
  // Closed: the window as it was.
  EXPECT_EQ(PreviewBytes(), plain);
  EXPECT_FALSE(Picture()->isHidden());
  EXPECT_EQ(WindowSize(), before);
}

TEST_F(PlacementTest, ShowOnTheFrameShowsWhatTheMixWillMakeAndOffTheWindowAsBefore) {
  const std::string source = Source(128, 240), logo = TallLogo();
  Open(source, logo);
  Choose(1, 6, 70, PlacementDialog::kPixels, 30);
  const std::string plain = PreviewBytes();
  const QSize before = WindowSize();
  ASSERT_FALSE(Picture()->isHidden());

  ActionFor(command::kShowOnFrame)->trigger();
  EXPECT_TRUE(ActionFor(command::kShowOnFrame)->isChecked());
  EXPECT_LE(testsupport::MaxDifference(PreviewBytes(), Reference(source, logo, 30, 70, "main_w-overlay_w-6", "6")), 1);
  EXPECT_TRUE(Picture()->isHidden());
  // No room is kept below the frame for the picture that is on it.
  EXPECT_LT(WindowSize().height(), before.height());
  // Moving the window repaints what it shows.
  const std::string shown = PreviewBytes();
  MainDialog::window->move(MainDialog::window->pos() + QPoint(7, 5));
  QApplication::processEvents();
  EXPECT_EQ(PreviewBytes(), shown);

  ActionFor(command::kShowOnFrame)->trigger();
  EXPECT_FALSE(ActionFor(command::kShowOnFrame)->isChecked());
  EXPECT_EQ(PreviewBytes(), plain);
  EXPECT_FALSE(Picture()->isHidden());
  EXPECT_EQ(WindowSize(), before);
}

// Changing how the width is given keeps the picture's width, rounded to the nearest: pixels of
// the frame as a percentage, a percentage as pixels, the picture's own size as either.
TEST(PlacementWidths, AWidthGivenAnotherWayIsTheSameWidthRoundedToTheNearest) {
  struct Case {
    PlacementDialog::Widths widths;
    int fromMode, from;  // the width as it is given
    int toMode, to;      // ... and as it must be shown given the other way
  };
  using D = PlacementDialog;
  const Case cases[] = {
      {{48, 128}, D::kPixels, 33, D::kPercent, 26},     // 25.8 %
      {{48, 128}, D::kPercent, 26, D::kPixels, 33},     // 33.3 px
      {{48, 128}, D::kPixels, 31, D::kPercent, 24},     // 24.2 %
      {{48, 128}, D::kPercent, 25, D::kPixels, 32},
      {{48, 128}, D::kOwnSize, 0, D::kPercent, 38},     // 37.5 %, half up
      {{48, 128}, D::kOwnSize, 0, D::kPixels, 48},
      {{48, 1000}, D::kPixels, 4, D::kPercent, 1},      // 0.4 %, no less than 1
      {{48, 0}, D::kPixels, 33, D::kPercent, 25},       // no frame to measure by: a quarter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " of " + std::to_string(c.widths.frame) + ", mode " +
                 std::to_string(c.fromMode) + " to " + std::to_string(c.toMode));
    engine::Placement start;
    if (c.fromMode == D::kPixels) start.pictureWidth = c.from;
    if (c.fromMode == D::kPercent) start.pictureWidthPercent = c.from;
    PlacementDialog dialog(nullptr, start, c.widths, [](const engine::Placement&) { return std::string(); }, nullptr);
    ASSERT_EQ(dialog.widthBox()->currentIndex(), c.fromMode);
    dialog.widthBox()->setCurrentIndex(c.toMode);
    EXPECT_EQ(dialog.widthSpin()->value(), c.to);
    const engine::Placement shown = dialog.Placement();
    EXPECT_EQ(c.toMode == D::kPercent ? shown.pictureWidthPercent : shown.pictureWidth, c.to);
  }
}

TEST_F(PlacementTest, ANewSourceOrADroppedPictureKeepsThePlacementAndAShareOfTheFrameFollowsTheFrame) {
  const std::string narrow = Source(128, 240), wide = Source(256, 240), logo = TallLogo(), other = OtherLogo();
  Open(narrow, logo);
  Choose(1, 4, 100, PlacementDialog::kPercent, 50);
  ActionFor(command::kShowOnFrame)->trigger();
  EXPECT_LE(testsupport::MaxDifference(PreviewBytes(), Reference(narrow, logo, 64, 100, "main_w-overlay_w-4", "4")), 1);

  dialogs.AnswerFileDialog(wide);
  dialog.OnCommand(command::kOpenMainAvi);
  EXPECT_LE(testsupport::MaxDifference(PreviewBytes(), Reference(wide, logo, 128, 100, "main_w-overlay_w-4", "4")), 1);

  dialog.OnDropFiles({other});
  ASSERT_EQ(overlay::OverlayImage::Instance().width, 30);
  EXPECT_LE(testsupport::MaxDifference(PreviewBytes(), Reference(wide, other, 128, 100, "main_w-overlay_w-4", "4")), 1);
  EXPECT_TRUE(Picture()->isHidden());

  const engine::Placement& kept = PicturePlacement::placement;
  EXPECT_EQ(kept.anchor, engine::Anchor::TopRight);
  EXPECT_EQ(kept.marginX, 4);
  EXPECT_EQ(kept.pictureWidthPercent, 50);
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

}  // namespace
