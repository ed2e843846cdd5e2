#include "platform/ui/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <list>
#include <mutex>

namespace ui {

namespace {

struct PendingCall {
  bool done = false;
  bool cancelled = false;  // answered by the shutdown, not by the work
  int answer = 0;
};

std::mutex g_mutex;
std::condition_variable g_answered;
bool g_shutDown = false;
int g_uiWaiting = 0;  // UiThreadWaitScopes alive
std::list<std::shared_ptr<PendingCall>> g_pending;

}  // namespace

bool IsUiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void PostToUiThread(std::function<void()> work) {
  auto* app = QCoreApplication::instance();
  {
    std::lock_guard lock(g_mutex);
    if (g_shutDown || !app) return;
  }
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

int CallOnUiThread(const std::function<int()>& work, int fallback) {
  if (IsUiThread()) {
    {
      std::lock_guard lock(g_mutex);
      if (g_shutDown) return fallback;
    }
    return work();
  }
  auto call = std::make_shared<PendingCall>();
  {
    std::lock_guard lock(g_mutex);
    if (g_shutDown || g_uiWaiting > 0 || !QCoreApplication::instance()) return fallback;
    g_pending.push_back(call);
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), [call, work] {
    {
      std::lock_guard lock(g_mutex);
      if (call->done) return;  // given up on already
    }
    int answer = work();
    {
      std::lock_guard lock(g_mutex);
      if (call->done) return;
      call->done = true;
      call->answer = answer;
    }
    g_answered.notify_all();
  }, Qt::QueuedConnection);

  std::unique_lock lock(g_mutex);
  g_answered.wait(lock, [&] { return call->done; });
  g_pending.remove(call);
  return call->cancelled ? fallback : call->answer;
}

// Answers every waiting call with its fallback; under g_mutex.
void CancelPendingLocked() {
  for (auto& call : g_pending) {
    if (!call->done) {
      call->done = true;
      call->cancelled = true;
    }
  }
}

void ShutdownUiCalls() {
  {
    std::lock_guard lock(g_mutex);
    g_shutDown = true;
    CancelPendingLocked();
  }
  g_answered.notify_all();
}

UiThreadWaitScope::UiThreadWaitScope() {
  {
    std::lock_guard lock(g_mutex);
    ++g_uiWaiting;
    CancelPendingLocked();
  }
  g_answered.notify_all();
}

UiThreadWaitScope::~UiThreadWaitScope() {
  std::lock_guard lock(g_mutex);
  --g_uiWaiting;
}

void RestartUiCalls() {
  std::lock_guard lock(g_mutex);
  g_shutDown = false;
}

}  // namespace ui
