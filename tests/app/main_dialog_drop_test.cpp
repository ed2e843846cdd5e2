// Files dropped on the main window: each must do exactly what its Open command does with the
// same path (the same records, messages and layout), and nothing at all when refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

#include "app/commands.h"
#include "app/main_dialog.h"
#include "main_window_test.h"
#include "menu_action.h"
#include "app/main_menu.h"
#include "mix/mix_job.h"
#include "overlay/overlay_image.h"
#include "platform/ui/controls.h"
#include "platform/ui/scripted_dialogs.h"
#include "platform/ui/ui_thread.h"
#include "preview/source_video.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// What an Open command leaves behind that the user can see or the mix will use.
struct Seen {
  int width = 0, height = 0;
  std::string path;
  int isLoaded = 0;
  QSize window, picture, pictureImage;
  std::vector<std::string> messages;  // text | caption | type
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.width << "x" << s.height << " '" << s.path << "' loaded=" << s.isLoaded << " window=" << s.window.width()
      << "x" << s.window.height() << " picture=" << s.picture.width() << "x" << s.picture.height() << " image="
      << s.pictureImage.width() << "x" << s.pictureImage.height() << " messages:";
  for (const auto& m : s.messages) *os << " [" << m << "]";
}

using apptest::ActionFor;

class MainDialogDropTest : public apptest::MainWindowTest {
 protected:
  // Back to a window with nothing loaded, laid out as such.
  void Clear() {
    ResetRecords();
    ui::SetImage(ui::GetDlgItem(MainDialog::window, control::kPicture), nullptr, false);
    dialog.UpdateLayout();
    dialogs.ClearCalls();
  }
  Seen Look() const {
    Seen s;
    const SourceVideo& source = SourceVideo::Instance();
    s.width = source.width;
    s.height = source.height;
    s.path = source.path.data();
    s.isLoaded = source.isLoaded;
    s.window = MainDialog::window->size();
    auto* picture = dynamic_cast<ui::PictureBox*>(ui::GetDlgItem(MainDialog::window, control::kPicture));
    s.picture = picture->size();
    s.pictureImage = picture->Image().size();
    for (const auto& box : dialogs.MessageBoxes())
      s.messages.push_back(box.text + " | " + box.caption + " | " + std::to_string(box.type));
    return s;
  }
  // Opens the files through their menu commands, as a person would.
  Seen ThroughMenu(const std::vector<std::pair<int, std::string>>& opens) {
    Clear();
    for (const auto& [command, path] : opens) {
      dialogs.AnswerFileDialog(path);
      ActionFor(command)->trigger();
    }
    return Look();
  }
  // Drags the files over the window and drops them (a file manager offering copy or move, and
  // proposing move). False when the window refused the drag.
  bool Drop(const std::vector<std::string>& paths, const std::vector<QUrl>& extra = {}) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    for (const auto& u : extra) urls.push_back(u);
    data.setUrls(urls);
    const QPoint at = MainDialog::window->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(MainDialog::window, &enter);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(MainDialog::window, &drop);
    QCoreApplication::sendPostedEvents();  // the open that the drop queued
    EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
    if (drop.isAccepted()) {
      EXPECT_EQ(drop.dropAction(), Qt::CopyAction);  // never a move: the file stays
    }
    return drop.isAccepted();
  }
  // Starts as `kelvane PATH` does once its window is up.
  Seen ThroughCommandLine(const std::string& path) {
    Clear();
    dialog.OpenMainAvi(path);
    return Look();
  }
  Seen ThroughDrop(const std::vector<std::string>& paths) {
    Clear();
    EXPECT_TRUE(Drop(paths));
    return Look();
  }

  testsupport::TempDir dir;
};

std::string Avi() {
  return testsupport::MakeClip({{"testsrc2=size=96x64:rate=25"}, {"-frames:v", "3", "-c:v", "mjpeg"}});
}
std::string Mp4() {
  return testsupport::MakeClip(
      {{"testsrc2=size=72x40:rate=25"}, {"-frames:v", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, "mp4"});
}
std::string Png() {
  return testsupport::MakeClip({{"color=c=0x20A040@0.5:s=40x24,format=rgba"}, {"-frames:v", "1"}, "png"});
}

TEST_F(MainDialogDropTest, ADroppedFileDoesWhatItsOpenCommandDoes) {
  // A broken AVI (by its name, and by its signature under another name), a picture of another
  // format under a misleading name, a broken picture: the loader's own checks and messages. A
  // video of another container, by its name or by its first bytes, opens as the source.
  testsupport::WriteFile(dir.File("broken.avi"), "not a video at all");
  testsupport::WriteFile(dir.File("cut.dat"), testsupport::ReadFile(Avi()).substr(0, 200));
  const std::string jpeg = testsupport::MakeClip({{"testsrc2=size=30x20"}, {"-frames:v", "1"}, "jpg"});
  testsupport::WriteFile(dir.File("picture.avi.png"), testsupport::ReadFile(jpeg));
  std::string png = testsupport::ReadFile(Png());
  testsupport::WriteFile(dir.File("cut.png"), png.substr(0, png.size() / 2));
  testsupport::WriteFile(dir.File("phone-video"), testsupport::ReadFile(testsupport::MakeClip(
                                                      {{"testsrc2=size=80x60:rate=25"}, {"-frames:v", "2"}, "mkv"})));

  const int avi = command::kOpenMainAvi, picture = command::kOpenTopPng;
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> opens;
  };
  const std::vector<Case> cases = {
      {"AVI", {{avi, Avi()}}},
      {"picture", {{picture, Png()}}},
      {"AVI and picture", {{avi, Avi()}, {picture, Png()}}},
      {"broken .avi", {{avi, dir.File("broken.avi")}}},
      {"cut-off AVI without its suffix", {{avi, dir.File("cut.dat")}}},
      {"JPEG named .png", {{picture, dir.File("picture.avi.png")}}},
      {"cut-off PNG", {{picture, dir.File("cut.png")}}},
      {"MP4", {{avi, Mp4()}}},
      {"Matroska without its suffix", {{avi, dir.File("phone-video")}}},
      {"MP4 and picture", {{avi, Mp4()}, {picture, Png()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen menu = ThroughMenu(c.opens);
    std::vector<std::string> paths;
    for (auto it = c.opens.rbegin(); it != c.opens.rend(); ++it) paths.push_back(it->second);  // picture first
    const Seen dropped = ThroughDrop(paths);
    EXPECT_EQ(dropped, menu);
  }
  // The cases show something: a loaded source, a shown picture, a message.
  EXPECT_EQ(ThroughDrop({Avi(), Png()}).pictureImage, QSize(40, 24));
  EXPECT_EQ(ThroughDrop({Avi()}).width, 96);
  EXPECT_EQ(ThroughDrop({Mp4()}).width, 72);
  EXPECT_EQ(ThroughDrop({dir.File("phone-video")}).width, 80);
  EXPECT_FALSE(ThroughDrop({dir.File("broken.avi")}).messages.empty());
}

// A dropped video whose path does not fit the source record (the Open dialog takes none that
// long) is refused with the loader's message, as a file that does not open: the loaded source
// stays, and a mix can never open a cut-off name of another file.
TEST_F(MainDialogDropTest, ADroppedVideoWithAPathTooLongIsRefusedAndTheSourceStays) {
  std::string folder = dir.File(std::string(120, 'x'));
  std::filesystem::create_directory(folder);
  folder += "/" + std::string(120, 'y');
  std::filesystem::create_directory(folder);
  const std::string tooLong = folder + "/clip.avi";
  ASSERT_GT(tooLong.size(), 259u);
  testsupport::WriteFile(tooLong, testsupport::ReadFile(Avi()));
  Clear();
  dialogs.AnswerFileDialog(Avi());
  ActionFor(command::kOpenMainAvi)->trigger();
  const Seen before = Look();
  ASSERT_EQ(before.isLoaded, 1);
  dialogs.ClearCalls();
  ASSERT_TRUE(Drop({tooLong}));
  const Seen after = Look();
  ASSERT_EQ(after.messages.size(), 1u);
  EXPECT_EQ(after.messages[0].rfind("Unable to open " + tooLong + " | Kelvane | ", 0), 0u) << after.messages[0];
  EXPECT_EQ(after.path, before.path);
  EXPECT_EQ(after.isLoaded, 1);
}

TEST_F(MainDialogDropTest, TheFileNamedOnTheCommandLineOpensAsOpenMainAviDoes) {
  testsupport::WriteFile(dir.File("broken.avi"), "not a video at all");
  testsupport::WriteFile(dir.File("clip.avi"), testsupport::ReadFile(Avi()));
  std::filesystem::create_directory(dir.File("sub"));
  const std::string tooLong = dir.File(std::string(40, 'x')) + std::string(240, 'y') + ".avi";
  struct Case {
    const char* name;
    std::string named;                  // as typed after `kelvane`, in dir
    ui::FileDialogResult chosenInMenu;  // the Open dialog's answer for that file
  };
  // Names are taken in the current folder, which the dialog would give in full.
  struct RestoreFolder {
    std::filesystem::path path = std::filesystem::current_path();
    ~RestoreFolder() {
      std::error_code ignored;
      std::filesystem::current_path(path, ignored);
    }
  } restore;
  std::filesystem::current_path(dir.path());
  const std::string here = std::filesystem::current_path().string() + "/";
  const std::vector<Case> cases = {
      {"AVI", Avi(), {true, Avi(), 0}},
      {"relative name", "clip.avi", {true, here + "clip.avi", 0}},
      {"name with . and ..", "./sub/../clip.avi", {true, here + "clip.avi", 0}},
      {"broken AVI", "broken.avi", {true, here + "broken.avi", 0}},
      {"a picture", Png(), {true, Png(), 0}},
      {"missing file", "gone.avi", {true, here + "gone.avi", 0}},
      {"name too long for the dialog", tooLong, {false, "", ui::FNERR_BUFFERTOOSMALL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    dialogs.AnswerFileDialog(c.chosenInMenu);
    ActionFor(command::kOpenMainAvi)->trigger();
    const Seen menu = Look();
    EXPECT_EQ(ThroughCommandLine(c.named), menu);
  }
  // The cases show something: a loaded source at its full name, the loader's message, the
  // dialog's failure.
  EXPECT_EQ(ThroughCommandLine("./sub/../clip.avi").path, here + "clip.avi");
  EXPECT_EQ(ThroughCommandLine("clip.avi").width, 96);
  EXPECT_FALSE(ThroughCommandLine("broken.avi").messages.empty());
  const Seen failed = ThroughCommandLine(tooLong);
  ASSERT_EQ(failed.messages.size(), 1u);
  EXPECT_NE(failed.messages[0].find("File selector error"), std::string::npos);
}

TEST_F(MainDialogDropTest, RefusedDropsChangeNothing) {
  testsupport::WriteFile(dir.File("notes.txt"), "just text");
  testsupport::WriteFile(dir.File("other.avi"), testsupport::ReadFile(Avi()));
  ThroughMenu({{command::kOpenMainAvi, Avi()}, {command::kOpenTopPng, Png()}});
  const Seen before = Look();
  ASSERT_EQ(before.pictureImage, QSize(40, 24));

  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<QUrl> urls;
  };
  const std::vector<Case> cases = {
      {"neither AVI nor picture", {dir.File("notes.txt")}, {}},
      {"a picture with something else", {Png(), dir.File("notes.txt")}, {}},
      {"two AVIs", {Avi(), dir.File("other.avi")}, {}},
      {"two pictures", {Png(), Png()}, {}},
      {"a missing file", {dir.File("gone.avi")}, {}},
      {"a folder", {dir.path()}, {}},
      {"a remote file", {}, {QUrl("https://example.com/clip.avi")}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Drop(c.paths, c.urls));
    EXPECT_EQ(Look(), before);
  }
}

TEST_F(MainDialogDropTest, DropsAreRefusedWhileTheOpenCommandsAreGrayed) {
  // The menu in its running state, as a mix puts it.
  for (int command : {command::kOpenMainAvi, command::kOpenTopPng}) {
    SCOPED_TRACE(command);
    Clear();
    EnableMenuItem(MainDialog::menu, command, MF_GRAYED);
    const Seen before = Look();
    EXPECT_FALSE(Drop({command == command::kOpenMainAvi ? Avi() : Png()}));
    EXPECT_EQ(Look(), before);
    EnableMenuItem(MainDialog::menu, command, MF_ENABLED);
  }
  // The running flag alone (a mix between its start and its menu change).
  Clear();
  MixJob::running = 1;
  EXPECT_FALSE(Drop({Avi()}));
  EXPECT_EQ(Look().width, 0);
  MixJob::running = 0;
  EXPECT_TRUE(Drop({Avi()}));
  EXPECT_EQ(Look().width, 96);
}

}  // namespace
