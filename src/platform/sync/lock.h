// A lock that the thread holding it may enter again, as the finishing step of a job needs:
// while it waits under the lock, a nested dialog on the same thread may come back to it.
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
