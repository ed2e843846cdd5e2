/*
 * A flag under a mutex carries the signal, so a Set before the Wait is kept, repeated Sets merge
 * into one, and the Wait that sees it clears it.
 */
#include "platform/sync/event.h"

#include <chrono>

namespace threading {

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  signalled_.notify_one();
}

std::uint32_t Event::Wait(std::uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  auto isSet = [this] { return set_; };
  if (milliseconds == INFINITE) {
    signalled_.wait(lock, isSet);
  } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet)) {
    return WAIT_TIMEOUT;
  }
  set_ = false;
  return WAIT_OBJECT_0;
}

}  // namespace threading
