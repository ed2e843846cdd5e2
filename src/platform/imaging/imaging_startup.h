// Start and stop of the imaging services: a token (0 while they are stopped), a lock that
// serialises start and stop, and a count of holders. The overlay record is the one holder,
// from program start to exit; the first overlay load starts the services, and they stop when
// the last holder lets go. Decoding is refused while they are stopped. A program that only
// decodes takes an ImagingHold instead, and sees neither the token nor the count.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/imaging/imaging_status.h"

namespace imaging {

// Largest decoded picture, in megabytes of pixel memory: a header that claims more is refused
// before anything is allocated. Four times a 3840 × 2160 RGBA picture; frames are far smaller.
inline constexpr int kAllocationLimitMegabytes = 128;

class ImagingStartup {
 public:
  using Token = std::uintptr_t;

  // The process-wide state, created at first use and stopped when the process ends.
  static ImagingStartup& Instance();

  ImagingStartup() = default;
  ~ImagingStartup();
  ImagingStartup(const ImagingStartup&) = delete;
  ImagingStartup& operator=(const ImagingStartup&) = delete;

  // Under the lock: starts the services if the token is 0. Ok when they were running already
  // or have started now.
  platform::Status Start();

  // Holders: a holder keeps the services from stopping; when the count drops to 0 they stop
  // (under the lock, the token goes back to 0). Removing more holders than were added does
  // nothing.
  void AddHolder();
  void RemoveHolder();
  int Holders() const;

  bool Running() const { return token_.load(std::memory_order_acquire) != 0; }
  Token CurrentToken() const { return token_.load(std::memory_order_acquire); }

 private:
  void StopLocked();

  mutable std::mutex lock_;
  std::atomic<Token> token_{0};
  Token lastToken_ = 0;
  int holders_ = 0;
};

// One holder of the process's imaging services for as long as it lives; the last one to go
// stops them. Moving it moves the hold.
class ImagingHold {
 public:
  ImagingHold();
  ~ImagingHold();
  ImagingHold(ImagingHold&& other) noexcept : holds_(other.holds_) { other.holds_ = false; }
  ImagingHold& operator=(ImagingHold&&) = delete;
  ImagingHold(const ImagingHold&) = delete;
  ImagingHold& operator=(const ImagingHold&) = delete;

 private:
  bool holds_ = true;
};

// The process's imaging services started, and held until the hold goes.
platform::Result<ImagingHold> StartImaging();

}  // namespace imaging
