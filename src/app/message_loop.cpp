#include "app/message_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ui/ui_thread.h"

namespace {

std::mutex g_loopsMutex;
std::map<std::thread::id, MessageLoop*> g_loops;

// Events after which the thread is not considered busy: pointer moves, painting and timers
// (a blinking caret would otherwise keep every period from ever being idle), and the toolkit's
// bookkeeping of objects, which is no work of ours.
bool KeepsIdle(QEvent::Type type) {
  switch (type) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::ChildRemoved:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Timer:
      return true;
    default:
      return false;
  }
}

}  // namespace

MessageLoop::MessageLoop() {
  std::lock_guard lock(g_loopsMutex);
  g_loops[std::this_thread::get_id()] = this;
}

MessageLoop::~MessageLoop() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
  std::lock_guard lock(g_loopsMutex);
  auto it = g_loops.find(std::this_thread::get_id());
  if (it != g_loops.end() && it->second == this) g_loops.erase(it);
}

MessageLoop* MessageLoop::ForCurrentThread() {
  std::lock_guard lock(g_loopsMutex);
  auto it = g_loops.find(std::this_thread::get_id());
  return it == g_loops.end() ? nullptr : it->second;
}

void MessageLoop::AddKeyboardFilter(KeyboardFilter* filter) { filters_.push_back(filter); }
void MessageLoop::RemoveKeyboardFilter(KeyboardFilter* filter) { std::erase(filters_, filter); }
void MessageLoop::AddIdleHandler(IdleHandler* handler) { idleHandlers_.push_back(handler); }
void MessageLoop::RemoveIdleHandler(IdleHandler* handler) { std::erase(idleHandlers_, handler); }

int MessageLoop::Run() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(this);
  QMetaObject::Connection idle = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                         this, &MessageLoop::OnAboutToBlock);
  const int exitCode = QCoreApplication::exec();
  disconnect(idle);
  app->removeEventFilter(this);
  return exitCode;
}

void MessageLoop::OnAboutToBlock() {
  if (!idle_) return;
  idle_ = false;
  // A copy: a handler may register or remove handlers.
  const auto handlers = idleHandlers_;
  for (IdleHandler* handler : handlers) handler->OnIdle();
}

bool MessageLoop::eventFilter(QObject* receiver, QEvent* event) {
  ui::SeeWorkHandedOver();
  if (!KeepsIdle(event->type())) idle_ = true;
  if (event->type() == QEvent::KeyPress) {
    const auto filters = filters_;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
      if ((*it)->PreTranslateMessage(receiver, event)) return true;
  }
  return false;
}

void PostQuitMessage(int exitCode) {
  // Queued, so that it works before the loop runs too, as a posted quit message does.
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}
