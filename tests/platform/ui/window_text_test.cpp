#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "platform/ui/window.h"

namespace {

// Lets the interface thread run everything queued for it so far: the calls run in order, so
// once a marker queued after them has run, so have they.
void RunQueuedCalls() {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(ui::PostToUiThread([ran] { *ran = true; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran->load(); }, 30000));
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
  RunQueuedCalls();
  EXPECT_EQ(ui::GetWindowText(&label), "frame 5000");
}

TEST(SetWindowText, ATextSetOnTheInterfaceThreadIsNotOverwrittenByAnOlderOne) {
  QLabel label;
  std::thread worker([&] { ui::SetWindowText(&label, "Processing frame 9\\10"); });
  worker.join();  // queued, not shown yet
  ui::SetWindowText(&label, "Time taken: Video=1ms, Audio=0ms, Total=1ms\n");
  RunQueuedCalls();
  EXPECT_EQ(ui::GetWindowText(&label), "Time taken: Video=1ms, Audio=0ms, Total=1ms\n");
}

// The text of a window that is gone by the time it arrives is dropped: it lands on no other window,
// not even a new one made where the old one lay in memory, and later texts are not held behind it.
TEST(SetWindowText, AWindowGoneBeforeItsTextArrivesIsLeftAlone) {
  alignas(QLabel) unsigned char place[sizeof(QLabel)];
  auto* label = new (place) QLabel;
  std::thread worker([&] { ui::SetWindowText(label, "late"); });
  worker.join();
  label->~QLabel();
  auto* successor = new (place) QLabel;  // the same address as the one gone
  RunQueuedCalls();
  EXPECT_EQ(ui::GetWindowText(successor), "");
  worker = std::thread([&] { ui::SetWindowText(successor, "its own"); });
  worker.join();
  RunQueuedCalls();
  EXPECT_EQ(ui::GetWindowText(successor), "its own");
  successor->~QLabel();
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
  answer = 0;
  worker = std::thread([&] { answer = ui::CallOnUiThread([] { return 7; }, -1); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer != 0; }, 30000));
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
  RunQueuedCalls();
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer != 0; }, 30000));
  worker.join();
  EXPECT_EQ(answer, 7);
}

// ... but at shutdown it is: the process ends from inside the dialog (the toolkit's exit when the
// display went away), and the caller, whom the last steps wait for, waits no longer.
TEST(CallOnUiThread, AtShutdownACallWhoseDialogIsUpGetsItsFallback) {
  ui::RestartUiCalls();
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = ui::CallOnUiThread(
        [&] {
          ui::ShutdownUiCalls();
          static_cast<void>(QTest::qWaitFor([&] { return answer != 0; }, 5000));  // the dialog never comes back
          return 7;
        },
        -1);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer != 0; }, 30000));
  worker.join();
  EXPECT_EQ(answer, -1);
  ui::RestartUiCalls();
}

TEST(SetWindowText, TextsRefusedAtShutdownDoNotBlockLaterOnes) {
  QLabel label;
  ui::ShutdownUiCalls();
  std::thread([&] { ui::SetWindowText(&label, "dropped"); }).join();
  ui::RestartUiCalls();
  std::thread([&] { ui::SetWindowText(&label, "shown"); }).join();
  RunQueuedCalls();
  EXPECT_EQ(ui::GetWindowText(&label), "shown");
}

}  // namespace
