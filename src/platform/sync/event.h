// An automatic-reset event with a timed wait: Set wakes one waiter (or the next one to wait)
// and resets itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace threading {

inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  // WAIT_OBJECT_0 when the event was signalled (and is reset again), WAIT_TIMEOUT otherwise.
  std::uint32_t Wait(std::uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_ = false;
};

}  // namespace threading
