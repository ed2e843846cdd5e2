#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "app/message_loop.h"

namespace {

struct CountingIdle : IdleHandler {
  int passes = 0;
  bool OnIdle() override {
    ++passes;
    return true;  // "more to do": still only one pass per idle period
  }
};

struct RecordingFilter : KeyboardFilter {
  std::string name;
  std::vector<std::string>* log;
  bool take;
  RecordingFilter(std::string n, std::vector<std::string>* l, bool t) : name(std::move(n)), log(l), take(t) {}
  bool PreTranslateMessage(QObject*, QEvent*) override {
    log->push_back(name);
    return take;
  }
};

TEST(MessageLoop, OneIdlePassPerIdlePeriodAndTheQuitCodeIsReturned) {
  MessageLoop loop;
  ASSERT_EQ(MessageLoop::ForCurrentThread(), &loop);
  CountingIdle idle;
  loop.AddIdleHandler(&idle);
  QObject target;
  int passesBeforeBurst = -1, passesAfterBurst = -1;
  QTimer::singleShot(50, [&] {
    // A burst of work once the loop has been idle: the burst's period ends in exactly one more
    // pass, however busy the handler says it is, and timers alone bring none.
    passesBeforeBurst = idle.passes;
    for (int i = 0; i < 5; ++i) QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QTimer::singleShot(100, [&] {
      passesAfterBurst = idle.passes;
      PostQuitMessage(7);
    });
  });
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_GE(passesBeforeBurst, 1);
  EXPECT_EQ(passesAfterBurst, passesBeforeBurst + 1);
  loop.RemoveIdleHandler(&idle);
}

TEST(MessageLoop, KeyPressesGoToTheLastRegisteredFilterFirst) {
  MessageLoop loop;
  std::vector<std::string> log;
  RecordingFilter first("first", &log, true), second("second", &log, false);
  loop.AddKeyboardFilter(&first);
  loop.AddKeyboardFilter(&second);
  QWidget widget;
  bool widgetGotIt = false;
  struct Watch : QObject {
    bool* flag;
    explicit Watch(bool* f) : flag(f) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) *flag = true;
      return false;
    }
  } watch(&widgetGotIt);
  widget.installEventFilter(&watch);
  QTimer::singleShot(0, [&] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&widget, &key);
    PostQuitMessage(0);
  });
  loop.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(widgetGotIt);  // the first filter took it
}

}  // namespace
