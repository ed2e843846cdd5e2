// The main window made and shown for a test, with a fresh start of the interface calls and the
// window's records as at program start before and after it.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>

#include "app/main_dialog.h"
#include "app/message_loop.h"
#include "mix/last_mix.h"
#include "mix/mix_job.h"
#include "mix/picture_placement.h"
#include "overlay/overlay_image.h"
#include "platform/ui/scripted_dialogs.h"
#include "platform/ui/ui_thread.h"
#include "preview/source_video.h"

namespace apptest {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::RestartUiCalls();
    ResetRecords();
    ASSERT_TRUE(dialog.Create());
    dialog.Show(SW_SHOWNORMAL);
  }
  void TearDown() override {
    MixJob::running = 0;
    ResetRecords();
  }
  static void ResetRecords() {
    SourceVideo::Instance().Reset();
    overlay::OverlayImage::Instance().ResetForTests();
    PicturePlacement::ResetForTests();
    LastMix::Clear();
  }
  // Runs the message loop with `act` queued, and returns its exit code.
  int RunWith(std::function<void()> act) {
    QTimer::singleShot(0, std::move(act));
    return loop.Run();
  }

  ui::ScriptedDialogs dialogs;
  MessageLoop loop;
  MainDialog dialog;
};

}  // namespace apptest
