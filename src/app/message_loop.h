// The user-interface thread's message loop: a thin layer over the toolkit's event loop that
// offers key presses to the registered keyboard filters (the last registered first) before
// anything else sees them, and gives the idle handlers one pass whenever the thread runs out
// of work after having had some.
#pragma once

#include <QObject>
#include <vector>

class QEvent;

class KeyboardFilter {
 public:
  virtual ~KeyboardFilter() = default;
  // True when the filter took the key press, so that nothing else gets it.
  virtual bool PreTranslateMessage(QObject* receiver, QEvent* event) = 0;
};

class IdleHandler {
 public:
  virtual ~IdleHandler() = default;
  // The answer is not used: every idle period gets exactly one pass.
  virtual bool OnIdle() = 0;
};

class MessageLoop : public QObject {
 public:
  // Registers itself as the loop of the calling thread.
  MessageLoop();
  ~MessageLoop() override;

  static MessageLoop* ForCurrentThread();

  void AddKeyboardFilter(KeyboardFilter* filter);
  void RemoveKeyboardFilter(KeyboardFilter* filter);
  void AddIdleHandler(IdleHandler* handler);
  void RemoveIdleHandler(IdleHandler* handler);

  // Runs until a quit message arrives and returns its exit code.
  int Run();

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  void OnAboutToBlock();

  std::vector<KeyboardFilter*> filters_;
  std::vector<IdleHandler*> idleHandlers_;
  bool idle_ = true;
};

// Ends the message loop with `exitCode`, once the messages already queued have been handled.
void PostQuitMessage(int exitCode);
