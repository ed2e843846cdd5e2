#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "app/commands.h"
#include "app/main_dialog.h"
#include "app/main_menu.h"
#include "app/mix_job_control.h"
#include "app/placement_dialog.h"
#include "mix/picture_placement.h"
#include "mix/status_line.h"
#include "overlay/overlay_image.h"
#include "placement_script.h"
#include "platform/ui/scripted_dialogs.h"
#include "platform/ui/ui_thread.h"
#include "preview/source_video.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTimeOut = "Timed out waiting for mixer thread to stop";

// How long a mix worker may take to end, on a busy machine.
constexpr int kWorkerEndMs = 30000;

struct MenuState {
  bool openAvi, openPng, mix, stop, exit, about;
  bool operator==(const MenuState&) const = default;
};

MenuState Menu() {
  auto on = [](int id) { return IsMenuItemEnabled(MainDialog::menu, id); };
  return {on(command::kOpenMainAvi), on(command::kOpenTopPng), on(command::kMix),
          on(command::kStop),        on(command::kExit),       on(command::kAbout)};
}

const MenuState kRunningMenu{false, false, false, true, true, true};
const MenuState kFinishedMenu{true, true, true, false, true, true};
const MenuState kStartMenu{true, true, true, true, true, true};

std::string Source() {
  return testsupport::MakeClip({{"testsrc2=size=32x24:rate=25", "sine=frequency=500:sample_rate=8000"},
                                {"-frames:v", "40", "-t", "1.6", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}});
}

// A 20 × 12 picture, opaque on its left half and faint on its right.
std::string Logo() {
  return testsupport::MakeClip({{"color=s=20x12,format=rgba"},
                                {"-vf", "geq=r='X*12':g=200:b='Y*20':a='if(lt(X,10),255,100)'", "-frames:v", "1"},
                                "png"});
}

int Frames(const std::string& path) {
  auto out = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                               "stream=nb_read_frames", "-of", "csv=p=0", path});
  return out.exitCode == 0 ? std::atoi(out.out.c_str()) : -1;
}

bool HasAudio(const std::string& path) {
  auto out = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
  return out.out.find("audio") != std::string::npos;
}

class MixJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::RestartUiCalls();
    SourceVideo::Instance().Reset();
    overlay::OverlayImage::Instance().ResetForTests();
    ASSERT_TRUE(dialog.Create());
    dialog.Show(SW_SHOWNORMAL);
    // Like the toolkit's dialogs: shown on the interface thread, the worker waiting for them.
    dialogs.AnswerOnUiThread(true);
    dialogs.AnswerFileDialog(Source());
    dialog.OnCommand(command::kOpenMainAvi);
    ASSERT_EQ(SourceVideo::Instance().isLoaded, 1);
    dialogs.ClearCalls();
  }
  void TearDown() override {
    ui::SetWindowTextObserver(nullptr);
    dialogs.OnCall(nullptr);
    MixJob::Finish(true);
    WaitForMixWorker();
    SourceVideo::Instance().Reset();
    PicturePlacement::ResetForTests();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& box : dialogs.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  // Starts a mix whose Save dialog answers `output`, and waits for its worker to end.
  void MixTo(const std::string& output) {
    dialogs.AnswerFileDialog(output);
    dialog.OnCommand(command::kMix);
    ASSERT_TRUE(QTest::qWaitFor([] { return !MixWorkerRunning(); }, kWorkerEndMs));
    QCoreApplication::processEvents();
  }
  // Runs `act` on the interface thread when the status line first shows `text`. The worker,
  // which showed the text, goes on only once `act` has done its part (it has returned, or it has
  // cleared the running flag and waits for the worker), as if the frame had taken that long.
  void When(const std::string& text, std::function<void()> act) {
    struct Progress {
      std::atomic<bool> fired{false}, started{false}, finished{false};
    };
    auto progress = std::make_shared<Progress>();
    ui::SetWindowTextObserver([text, act, progress](ui::Window*, const std::string& shown) {
      if (shown != text || progress->fired.exchange(true)) return;
      ui::PostToUiThread([act, progress] {
        progress->started = true;
        act();
        progress->finished = true;
      });
      const auto deadline = std::chrono::steady_clock::now() + 4s;
      while (!progress->finished && !(progress->started && MixJob::running == 0) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    });
  }

  ui::ScriptedDialogs dialogs;
  MessageLoop loop;
  MainDialog dialog;
  testsupport::TempDir dir;
};

TEST_F(MixJobTest, StopBeforeAnyJobChangesNothing) {
  QElapsedTimer t;
  t.start();
  dialog.OnCommand(command::kStop);
  EXPECT_LT(t.elapsed(), 500);
  EXPECT_EQ(Menu(), kStartMenu);
  EXPECT_EQ(ui::GetWindowText(StatusLine::control), "");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MixJobTest, CancelInTheSaveDialogEndsTheJobQuietly) {
  dialog.OnCommand(command::kMix);  // no answer scripted: the Save dialog is cancelled
  ASSERT_TRUE(QTest::qWaitFor([] { return !MixWorkerRunning(); }, kWorkerEndMs));
  QCoreApplication::processEvents();
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].file.title, "Save AVI");
  EXPECT_EQ(dialogs.Calls()[0].file.mode, ui::FileDialogMode::Save);
  EXPECT_TRUE(dialogs.Calls()[0].onUiThread);
  EXPECT_EQ(Menu(), kFinishedMenu);
  QElapsedTimer t;
  t.start();
  dialog.OnCommand(command::kStop);
  EXPECT_LT(t.elapsed(), 500);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MixJobTest, ACompleteMixShowsItsTimingAndRestoresTheMenu) {
  MenuState whileRunning{};
  dialogs.OnCall([&](const ui::ScriptedDialogs::Call& call) {
    if (call.kind == ui::ScriptedDialogs::Kind::SaveOptions)
      ui::CallOnUiThread([&] { whileRunning = Menu(); return 0; }, 0);
  });
  MixTo(dir.File("out.avi"));
  EXPECT_EQ(whileRunning, kRunningMenu);
  EXPECT_EQ(Menu(), kFinishedMenu);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ui::GetWindowText(StatusLine::control).rfind("Time taken: Video=", 0), 0u)
      << ui::GetWindowText(StatusLine::control);
  EXPECT_EQ(Frames(dir.File("out.avi")), 40);
  EXPECT_TRUE(HasAudio(dir.File("out.avi")));
}

TEST_F(MixJobTest, ThePictureOpenedInTheWindowIsBlendedIntoEveryFrame) {
  const std::string picture = Logo();
  dialogs.AnswerFileDialog(picture);
  dialog.OnCommand(command::kOpenTopPng);
  MixTo(dir.File("stamped.avi"));
  EXPECT_TRUE(Messages().empty());
  const std::string got = testsupport::DecodeBgr24(dir.File("stamped.avi"));
  const std::string want = testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", Source(), "-i", picture,
                                               "-filter_complex", "[0:v][1:v]overlay=0:0:format=rgb", "-f", "rawvideo",
                                               "-pix_fmt", "bgr24", "-"})
                               .out;
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<unsigned char>(got[i]) - static_cast<unsigned char>(want[i])));
  EXPECT_LE(worst, 1);
  EXPECT_NE(got, testsupport::DecodeBgr24(Source()));  // the picture is there
}

// The Picture menu, like the Open commands, cannot change what a running mix reads.
TEST_F(MixJobTest, ThePictureMenuIsGrayedDuringAMixAsTheOpenCommandsAre) {
  auto pictureItems = [] {
    return std::pair{IsMenuItemEnabled(MainDialog::menu, command::kPlacement),
                     IsMenuItemEnabled(MainDialog::menu, command::kShowOnFrame)};
  };
  std::pair<bool, bool> whileRunning{true, true};
  bool openWhileRunning = true;
  dialogs.OnCall([&](const ui::ScriptedDialogs::Call& call) {
    if (call.kind == ui::ScriptedDialogs::Kind::SaveOptions)
      ui::CallOnUiThread([&] { whileRunning = pictureItems(); openWhileRunning = Menu().openAvi; return 0; }, 0);
  });
  EXPECT_EQ(pictureItems(), (std::pair{true, true}));
  MixTo(dir.File("out.avi"));
  EXPECT_FALSE(openWhileRunning);
  EXPECT_EQ(whileRunning, (std::pair{false, false}));
  EXPECT_EQ(pictureItems(), (std::pair{true, true}));
  EXPECT_EQ(Menu(), kFinishedMenu);
}

// What the preview shows with the picture on the frame is what the mix writes: its first frame byte
// for byte (uncompressed), every frame as ffmpeg's overlay of the same placed picture.
TEST_F(MixJobTest, TheMixStampsThePictureWhereThePreviewShowedIt) {
  const std::string picture = Logo();
  dialogs.AnswerFileDialog(picture);
  dialog.OnCommand(command::kOpenTopPng);
  ASSERT_TRUE(apptest::WithPlacementDialog(dialog, [](PlacementDialog* d) {
    d->positionBox()->setCurrentIndex(3);  // bottom right
    d->marginXSpin()->setValue(3);
    d->marginYSpin()->setValue(2);
    d->opacitySpin()->setValue(50);
    d->widthBox()->setCurrentIndex(PlacementDialog::kPercent);
    d->widthSpin()->setValue(50);  // 16 of the 32 pixels
    d->accept();
  }));
  dialog.OnCommand(command::kShowOnFrame);
  const std::string shown = apptest::PreviewBytes();
  ASSERT_EQ(shown.size(), 32u * 24 * 3);
  dialogs.ClearCalls();

  MixTo(dir.File("placed.avi"));
  EXPECT_TRUE(Messages().empty());
  const std::string got = testsupport::DecodeBgr24(dir.File("placed.avi"));
  EXPECT_EQ(got.substr(0, shown.size()), shown);
  const std::string want =
      testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", Source(), "-i", picture, "-filter_complex",
                          "[1:v]format=bgra,scale=16:-1:flags=lanczos,format=rgba,colorchannelmixer=aa=0.5[p];"
                          "[0:v][p]overlay=main_w-overlay_w-3:main_h-overlay_h-2:format=rgb",
                          "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
          .out;
  ASSERT_EQ(got.size(), want.size());
  EXPECT_LE(testsupport::MaxDifference(got, want), 1);
  // Not the window's own mix: the picture is elsewhere.
  PicturePlacement::ResetForTests();
  MixTo(dir.File("own.avi"));
  EXPECT_GT(testsupport::MaxDifference(testsupport::DecodeBgr24(dir.File("own.avi")), got), 16);
}

// A picture that fails to open after a good one leaves the good one in place: the next mix still
// has it, the same as a mix made before the failed open.
TEST_F(MixJobTest, AFailedOpenTopPngKeepsThePictureForTheNextMix) {
  const std::string picture = Logo();
  dialogs.AnswerFileDialog(picture);
  dialog.OnCommand(command::kOpenTopPng);
  MixTo(dir.File("before.avi"));
  testsupport::WriteFile(dir.File("broken.png"), "not a picture");
  dialogs.AnswerFileDialog(dir.File("broken.png"));
  dialog.OnCommand(command::kOpenTopPng);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to open " + dir.File("broken.png")});
  dialogs.ClearCalls();
  MixTo(dir.File("after.avi"));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(testsupport::DecodeBgr24(dir.File("after.avi")), testsupport::DecodeBgr24(dir.File("before.avi")));
  EXPECT_NE(testsupport::DecodeBgr24(dir.File("after.avi")), testsupport::DecodeBgr24(Source()));
}

// The reason an output that is one of the mix's own files is refused with.
const std::string kReadByTheMix = "the output is a file this mix reads (the source or the picture)";

// The open picture is never the output, under any of its names, as the source is not: the mix is
// refused before the compressor is asked for, and the picture stays as it was.
TEST_F(MixJobTest, ThePictureCannotBeChosenAsTheOutput) {
  const std::string picture = dir.File("pic.png");
  testsupport::WriteFile(picture, testsupport::ReadFile(Logo()));
  const std::string bytes = testsupport::ReadFile(picture);
  ASSERT_EQ(symlink(picture.c_str(), dir.File("symlink.png").c_str()), 0);
  ASSERT_EQ(link(picture.c_str(), dir.File("hardlink.png").c_str()), 0);
  dialogs.AnswerFileDialog(picture);
  dialog.OnCommand(command::kOpenTopPng);
  ASSERT_GT(overlay::OverlayImage::Instance().width, 0);
  for (const std::string& output : {picture, dir.File("symlink.png"), dir.File("hardlink.png")}) {
    SCOPED_TRACE(output);
    dialogs.ClearCalls();
    MixTo(output);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to create " + output + "\nError is: " + kReadByTheMix});
    for (const auto& call : dialogs.Calls())
      EXPECT_NE(call.kind, ui::ScriptedDialogs::Kind::SaveOptions) << "the compressor was asked for";
    EXPECT_EQ(testsupport::ReadFile(picture), bytes);
    EXPECT_EQ(Menu(), kFinishedMenu);
  }
  // Another file may be the output as before.
  dialogs.ClearCalls();
  MixTo(dir.File("out.avi"));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Frames(dir.File("out.avi")), 40);
}

// Nor is the source, whatever its container: chosen as the output, it is refused before the
// compressor is asked for and stays as it was (an MP4 source is read through another library,
// which holds no lock of its own on the file).
TEST_F(MixJobTest, TheSourceCannotBeChosenAsTheOutput) {
  const std::string mp4 = testsupport::MakeClip(
      {{"testsrc2=size=32x24:rate=25"}, {"-frames:v", "5", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, "mp4"});
  for (const auto& [name, clip] : {std::pair<std::string, std::string>{"clip.avi", Source()}, {"clip.mp4", mp4}}) {
    SCOPED_TRACE(name);
    const std::string source = dir.File(name);
    testsupport::WriteFile(source, testsupport::ReadFile(clip));
    const std::string bytes = testsupport::ReadFile(source);
    dialogs.AnswerFileDialog(source);
    dialog.OnCommand(command::kOpenMainAvi);
    ASSERT_EQ(SourceVideo::Instance().isLoaded, 1);
    dialogs.ClearCalls();
    MixTo(source);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to create " + source + "\nError is: " + kReadByTheMix});
    for (const auto& call : dialogs.Calls())
      EXPECT_NE(call.kind, ui::ScriptedDialogs::Kind::SaveOptions) << "the compressor was asked for";
    EXPECT_TRUE(testsupport::ReadFile(source) == bytes) << "the source changed";
  }
}

// The picture is decoded again for the mix. When its file is gone or broken since it was opened,
// a mix without it would be taken for the one asked for: the user is told which file, and the
// mix ends without writing anything.
TEST_F(MixJobTest, APictureThatCannotBeDecodedAgainEndsTheMixWithANotice) {
  const std::string logo = Logo();
  for (const char* change : {"gone", "broken"}) {
    SCOPED_TRACE(change);
    const std::string picture = dir.File(std::string("logo-") + change + ".png");
    testsupport::WriteFile(picture, testsupport::ReadFile(logo));
    dialogs.AnswerFileDialog(picture);
    dialog.OnCommand(command::kOpenTopPng);
    ASSERT_GT(overlay::OverlayImage::Instance().width, 0);
    if (std::string(change) == "gone") std::remove(picture.c_str());
    else testsupport::WriteFile(picture, "not a picture");
    dialogs.ClearCalls();
    const std::string output = dir.File(std::string("never-") + change + ".avi");
    MixTo(output);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to open " + picture});
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].type, ui::MB_ICONINFORMATION | ui::MB_OK);
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Kelvane");
    EXPECT_EQ(testsupport::FileSize(output), -1) << "nothing is written";
    EXPECT_EQ(Menu(), kFinishedMenu);
    EXPECT_EQ(ui::GetWindowText(StatusLine::control).find("Time taken"), std::string::npos);
  }
}

TEST_F(MixJobTest, StopDuringTheVideoEndsPromptlyAndKeepsAValidFile) {
  long stopMilliseconds = -1;
  When("Processing frame 5\\40", [&] {
    QElapsedTimer t;
    t.start();
    dialog.OnCommand(command::kStop);
    stopMilliseconds = t.elapsed();
  });
  MixTo(dir.File("stopped.avi"));
  EXPECT_GE(stopMilliseconds, 0);
  EXPECT_LT(stopMilliseconds, 3000);
  EXPECT_EQ(Messages(), std::vector<std::string>{});  // no time-out
  EXPECT_EQ(Frames(dir.File("stopped.avi")), 5);  // the frame in progress is written in full
  EXPECT_FALSE(HasAudio(dir.File("stopped.avi")));
  EXPECT_EQ(Menu(), kFinishedMenu);
  EXPECT_EQ(ui::GetWindowText(StatusLine::control).rfind("Time taken: Video=", 0), 0u);
}

TEST_F(MixJobTest, CloseAnsweredNoLetsTheJobGoOn) {
  When("Processing frame 3\\40", [&] {
    dialogs.AnswerMessageBox(ui::IDNO);
    dialog.OnClose();
  });
  MixTo(dir.File("on.avi"));
  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Mix in progress. Do you really want to exit?");
  EXPECT_EQ(boxes[0].caption, "Kelvane");
  EXPECT_EQ(boxes[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION);
  EXPECT_FALSE(dialog.destroyed());
  EXPECT_EQ(Frames(dir.File("on.avi")), 40);
}

TEST_F(MixJobTest, CloseAnsweredYesStopsTheJobAndEndsWithZero) {
  dialogs.AnswerFileDialog(dir.File("closed.avi"));
  When("Processing frame 3\\40", [&] {
    dialogs.AnswerMessageBox(ui::IDYES);
    MainDialog::window->close();
  });
  QTimer::singleShot(0, [&] { dialog.OnCommand(command::kMix); });
  EXPECT_EQ(loop.Run(), 0);
  WaitForMixWorker();
  EXPECT_TRUE(dialog.destroyed());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Mix in progress. Do you really want to exit?"});
  EXPECT_EQ(Frames(dir.File("closed.avi")), 3);  // completed, readable
}

TEST_F(MixJobTest, EscDuringAMixStopsItFirstAndEndsWithTwo) {
  dialogs.AnswerFileDialog(dir.File("esc.avi"));
  When("Processing frame 3\\40", [] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(MainDialog::window, &esc);
  });
  QTimer::singleShot(0, [&] { dialog.OnCommand(command::kMix); });
  EXPECT_EQ(loop.Run(), 2);
  // The job was stopped and waited for before the loop ended: the worker is at its very end.
  EXPECT_TRUE(QTest::qWaitFor([] { return !MixWorkerRunning(); }, 2000));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Frames(dir.File("esc.avi")), 3);
}

TEST_F(MixJobTest, AfterATimeOutANewMixAndTheOpenCommandsWaitForTheOldWorker) {
  // A worker that does not get to its next frame within 5 s: its compression step takes 6 s on
  // its own thread.
  dialogs.AnswerOnUiThread(false);
  dialogs.OnCall([](const ui::ScriptedDialogs::Call& call) {
    if (call.kind == ui::ScriptedDialogs::Kind::SaveOptions) std::this_thread::sleep_for(6s);
  });
  dialogs.AnswerFileDialog(dir.File("slow.avi"));
  dialog.OnCommand(command::kMix);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.Calls().empty() && dialogs.Calls().back().kind == ui::ScriptedDialogs::Kind::SaveOptions; }, kWorkerEndMs));
  dialog.OnCommand(command::kStop);
  EXPECT_EQ(Messages(), std::vector<std::string>{kTimeOut});
  EXPECT_EQ(dialogs.MessageBoxes()[0].type, ui::MB_ICONERROR | ui::MB_OK);
  EXPECT_EQ(Menu(), kFinishedMenu);  // restored although the worker still runs
  ASSERT_TRUE(MixWorkerRunning());

  dialogs.ClearCalls();
  const std::string refused = "Mixer thread is still stopping. Try again in a moment.";
  for (int id : {command::kMix, command::kOpenMainAvi, command::kOpenTopPng}) dialog.OnCommand(id);
  EXPECT_EQ(Messages(), (std::vector<std::string>{refused, refused, refused}));
  EXPECT_EQ(dialogs.Calls().size(), 3u);  // no file dialog was shown
  ASSERT_TRUE(QTest::qWaitFor([] { return !MixWorkerRunning(); }, kWorkerEndMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(Menu(), kFinishedMenu);  // the old worker's end left the menu alone

  dialogs.OnCall(nullptr);
  dialogs.ClearCalls();
  MixTo(dir.File("after.avi"));
  EXPECT_EQ(Frames(dir.File("after.avi")), 40);
}

TEST_F(MixJobTest, ManyMixAndStopCyclesNeverTimeOutOrLeaveTheMenuRunning) {
  std::mt19937 random(12345);
  const int cycles = 150;
  for (int i = 0; i < cycles; ++i) {
    dialogs.AnswerFileDialog(dir.File("race.avi"));
    dialog.OnCommand(command::kMix);
    // Stop at a random moment: before the Save dialog, during the frames or the audio, or after.
    const int wait = static_cast<int>(random() % 40);
    QTest::qWait(wait);
    dialog.OnCommand(command::kStop);
    ASSERT_TRUE(QTest::qWaitFor([] { return !MixWorkerRunning(); }, kWorkerEndMs)) << "cycle " << i;
    QCoreApplication::processEvents();
    ASSERT_EQ(Menu(), kFinishedMenu) << "cycle " << i;
  }
  // A stop that comes before the compression dialog is up cancels it, which the writer reports;
  // nothing else may be said, and above all no time-out.
  for (const auto& text : Messages()) EXPECT_EQ(text, "AVISaveOptions failed");
}

}  // namespace
