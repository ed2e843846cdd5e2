// The user-interface thread: windows and dialogs live there. Other threads reach it by posting
// work (never waiting) or by a call that waits for the answer (dialogs), which gives up with a
// fallback answer once the interface has shut down, so that no thread waits for a loop that
// no longer runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace ui {

bool IsUiThread();

// Runs `work` on the user-interface thread later; returns at once. False (and dropped) after
// shutdown.
bool PostToUiThread(std::function<void()> work);

// For an application-wide event filter, called before it looks at an event: the events that
// carry other threads' work are made on those threads, and the filter reads them before they
// reach their receiver. Tells the thread checker of the hand-over; does nothing otherwise.
void SeeWorkHandedOver();

enum class UiCall {
  Answer,  // the caller needs the answer: without one it gets the fallback
  Notice,  // a message for the user: when it cannot be shown now, it is shown later
};

// Runs `work` on the user-interface thread and waits for it (directly, when called there).
// After ShutdownUiCalls, and for calls that have not started when it comes, returns `fallback`
// instead; so does a call made while the interface thread waits (UiThreadWaitScope), where a
// notice is shown once the wait is over.
int CallOnUiThread(const std::function<int()>& work, int fallback, UiCall kind = UiCall::Answer);

// Ends the waiting calls with their fallbacks, also those whose dialog is still up (the
// interface thread is done), and makes later calls return them at once.
void ShutdownUiCalls();

// While the user-interface thread waits for another thread (a worker it stops), that thread's
// calls cannot be served: for the scope's life they get their fallbacks at once, and calls
// already waiting (whose dialog is not up yet) get theirs, so that the two never wait for each
// other. Notices among them are shown after the wait. On the interface thread.
class UiThreadWaitScope {
 public:
  UiThreadWaitScope();
  ~UiThreadWaitScope();
  UiThreadWaitScope(const UiThreadWaitScope&) = delete;
  UiThreadWaitScope& operator=(const UiThreadWaitScope&) = delete;
};
// Undoes ShutdownUiCalls (tests that start a new main window after one has ended).
void RestartUiCalls();

}  // namespace ui
