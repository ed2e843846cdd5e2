// A lock that the thread holding it may enter again: the finishing step of a job shows its
// time-out message under the lock, and that box runs a nested event loop on the same thread.
#pragma once

#include <mutex>

namespace threading {

class Lock {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

  // Standard-library spelling, so that std::lock_guard works.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace threading
