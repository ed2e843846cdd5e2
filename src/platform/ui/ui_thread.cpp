#include "platform/ui/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ui {

namespace {

// Work for the interface thread waits in a queue of ours; a posted event tells that thread to
// run what is there. The toolkit's own hand-over happens in code the thread checker cannot see,
// so it is told of it: what a thread wrote before posting, the interface thread sees.
std::mutex g_queueMutex;
std::deque<std::function<void()>> g_queue;
bool g_drainPosted = false;
[[maybe_unused]] char g_handOver;  // the thread checker's token for the hand-over

void HandOverRelease() {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(&g_handOver);
#endif
}

void HandOverAcquire() {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(&g_handOver);
#endif
}

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Runs the queued work when its event arrives.
class Dispatcher : public QObject {
 public:
  bool event(QEvent* event) override {
    HandOverAcquire();
    if (event->type() != kDrainEvent) return QObject::event(event);
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(g_queueMutex);
        if (g_queue.empty()) {
          g_drainPosted = false;
          return true;
        }
        work = std::move(g_queue.front());
        g_queue.pop_front();
      }
      work();
    }
  }
};

// The receiver, living on the interface thread (made on first use, from any thread).
QObject* DispatcherObject(QCoreApplication* app) {
  static QObject* dispatcher = [app] {
    auto* d = new Dispatcher;
    d->moveToThread(app->thread());
    return d;
  }();
  return dispatcher;
}

void Enqueue(QCoreApplication* app, std::function<void()> work) {
  bool post = false;
  {
    std::lock_guard lock(g_queueMutex);
    g_queue.push_back(std::move(work));
    post = !g_drainPosted;
    g_drainPosted = true;
  }
  if (!post) return;
  auto* event = new QEvent(kDrainEvent);
  QObject* dispatcher = DispatcherObject(app);
  HandOverRelease();
  QCoreApplication::postEvent(dispatcher, event);
}

struct PendingCall {
  bool notice = false;     // may be shown later, without the caller waiting for it
  bool started = false;    // the work runs, or ran, on the interface thread
  bool done = false;
  bool cancelled = false;  // answered with the fallback, not by the work
  int answer = 0;
};

std::mutex g_mutex;
std::condition_variable g_answered;
bool g_shutDown = false;
int g_uiWaiting = 0;  // UiThreadWaitScopes alive
std::list<std::shared_ptr<PendingCall>> g_pending;

}  // namespace

void SeeWorkHandedOver() { HandOverAcquire(); }

bool IsUiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool PostToUiThread(std::function<void()> work) {
  auto* app = QCoreApplication::instance();
  {
    std::lock_guard lock(g_mutex);
    if (g_shutDown || !app) return false;
  }
  Enqueue(app, std::move(work));
  return true;
}

int CallOnUiThread(const std::function<int()>& work, int fallback, UiCall kind) {
  if (IsUiThread()) {
    {
      std::lock_guard lock(g_mutex);
      if (g_shutDown) return fallback;
    }
    return work();
  }
  auto* app = QCoreApplication::instance();
  auto call = std::make_shared<PendingCall>();
  call->notice = kind == UiCall::Notice;
  bool deferred = false;
  {
    std::lock_guard lock(g_mutex);
    if (g_shutDown || !app) return fallback;
    if (g_uiWaiting > 0) {
      // The interface thread waits for this one: a notice is shown once it is free again.
      if (!call->notice) return fallback;
      call->done = call->cancelled = deferred = true;
    } else {
      g_pending.push_back(call);
    }
  }
  Enqueue(app, [call, work] {
    {
      std::lock_guard lock(g_mutex);
      // A call given up on is not run, except a notice, which is still shown (not at shutdown).
      if (call->done && !(call->notice && !g_shutDown)) return;
      call->started = true;
    }
    const int answer = work();
    {
      std::lock_guard lock(g_mutex);
      if (call->done) return;
      call->done = true;
      call->answer = answer;
    }
    g_answered.notify_all();
  });
  if (deferred) return fallback;

  std::unique_lock lock(g_mutex);
  g_answered.wait(lock, [&] { return call->done; });
  g_pending.remove(call);
  return call->cancelled ? fallback : call->answer;
}

// Answers the waiting calls whose work has not started with their fallbacks (with `started`, the
// others too); under g_mutex. While the interface thread goes on, a call whose dialog is up goes
// on until the user has answered it.
void CancelPendingLocked(bool started = false) {
  for (auto& call : g_pending) {
    if (!call->done && (started || !call->started)) {
      call->done = true;
      call->cancelled = true;
    }
  }
}

void ShutdownUiCalls() {
  {
    std::lock_guard lock(g_mutex);
    g_shutDown = true;
    // A dialog still up then is one the interface thread will not come back to (the process ends
    // from inside it): its caller waits no longer.
    CancelPendingLocked(true);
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
