#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <atomic>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "platform/ui/window.h"

namespace {

void ProcessFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(SetWindowText, FromAnotherThreadItNeverWaitsAndTheLastTextWins) {
  ui::RestartUiCalls();
  QLabel label;
  std::atomic<bool> done{false};
  // The worker sends thousands of texts while this thread is busy elsewhere: none of them waits
  // for it, and only the last one needs to be shown.
  std::thread worker([&] {
    for (int i = 1; i <= 5000; ++i) ui::SetWindowText(&label, "frame " + std::to_string(i));
    done = true;
  });
  worker.join();  // finished without this thread handling a single event
  EXPECT_TRUE(done);
  ProcessFor(50);
  EXPECT_EQ(ui::GetWindowText(&label), "frame 5000");
}

TEST(SetWindowText, ATextSetOnTheInterfaceThreadIsNotOverwrittenByAnOlderOne) {
  QLabel label;
  std::thread worker([&] { ui::SetWindowText(&label, "Processing frame 9\\10"); });
  worker.join();  // queued, not shown yet
  ui::SetWindowText(&label, "Time taken: Video=1ms, Audio=0ms, Total=1ms\n");
  ProcessFor(50);
  EXPECT_EQ(ui::GetWindowText(&label), "Time taken: Video=1ms, Audio=0ms, Total=1ms\n");
}

TEST(SetWindowText, AWindowGoneBeforeItsTextArrivesIsLeftAlone) {
  auto* label = new QLabel;
  std::thread worker([&] { ui::SetWindowText(label, "late"); });
  worker.join();
  delete label;
  ProcessFor(20);  // nothing to touch, nothing crashes
  SUCCEED();
}

TEST(CallOnUiThread, WhileTheInterfaceThreadWaitsCallsGetTheirFallbackAtOnce) {
  ui::RestartUiCalls();
  std::atomic<int> answer{0};
  std::thread worker;
  {
    ui::UiThreadWaitScope waiting;
    worker = std::thread([&] { answer = ui::CallOnUiThread([] { return 7; }, -1); });
    worker.join();  // would never end if the call waited for this thread
  }
  EXPECT_EQ(answer, -1);
  worker = std::thread([&] { answer = ui::CallOnUiThread([] { return 7; }, -1); });
  QElapsedTimer t;
  t.start();
  while (answer != 7 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  EXPECT_EQ(answer, 7);
}

TEST(CallOnUiThread, ANoticeMadeWhileTheInterfaceThreadWaitsIsShownOnceTheWaitIsOver) {
  ui::RestartUiCalls();
  std::atomic<int> shown{0};
  std::atomic<int> answer{0};
  {
    ui::UiThreadWaitScope waiting;
    std::thread worker([&] {
      answer = ui::CallOnUiThread([&] { return ++shown; }, -1, ui::UiCall::Notice);
    });
    worker.join();  // the worker did not wait
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(shown, 0);
  }
  ProcessFor(50);
  EXPECT_EQ(shown, 1);  // shown after the wait, once
}

TEST(CallOnUiThread, ACallWhoseDialogIsUpIsNotGivenUpOn) {
  ui::RestartUiCalls();
  std::atomic<int> answer{0};
  std::thread worker([&] {
    // The "dialog" is up when the interface thread starts to wait (a stop chosen from within a
    // nested loop): the caller still gets the dialog's own answer.
    answer = ui::CallOnUiThread(
        [] {
          ui::UiThreadWaitScope waiting;
          return 7;
        },
        -1);
  });
  QElapsedTimer t;
  t.start();
  while (answer == 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  EXPECT_EQ(answer, 7);
}

TEST(SetWindowText, TextsRefusedAtShutdownDoNotBlockLaterOnes) {
  QLabel label;
  ui::ShutdownUiCalls();
  std::thread([&] { ui::SetWindowText(&label, "dropped"); }).join();
  ui::RestartUiCalls();
  std::thread([&] { ui::SetWindowText(&label, "shown"); }).join();
  ProcessFor(50);
  EXPECT_EQ(ui::GetWindowText(&label), "shown");
}

}  // namespace
