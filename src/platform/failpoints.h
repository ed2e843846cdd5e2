// Failure points of the platform layer: a test arms one so that the next calls of that
// operation fail as the system's would (no memory, no device context...). Unarmed, they cost
// one relaxed atomic load.
#pragma once

#include <atomic>

namespace platform {

enum class Failpoint {
  CreateDeviceContext,   // gdi: a memory device context
  CreateDibSection,      // gdi: a DIB section or its pixel memory
  DrawDibOpen,           // gdi: a DrawDib instance
  Count
};

namespace detail {
inline std::atomic<int> armed[static_cast<int>(Failpoint::Count)];
}

// The next `times` calls of the operation fail.
inline void ArmFailpoint(Failpoint point, int times = 1) {
  detail::armed[static_cast<int>(point)].store(times, std::memory_order_relaxed);
}

inline void DisarmFailpoints() {
  for (auto& a : detail::armed) a.store(0, std::memory_order_relaxed);
}

// True when the operation must fail now (and counts the failure down).
inline bool Fails(Failpoint point) {
  auto& a = detail::armed[static_cast<int>(point)];
  int left = a.load(std::memory_order_relaxed);
  while (left > 0) {
    if (a.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace platform
