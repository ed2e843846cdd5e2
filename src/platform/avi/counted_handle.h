// The counted handle that files and streams share: copies share one object, and the last handle
// to let go of it runs the object's completion step and returns its result.
#pragma once

#include <atomic>
#include <memory>

#include "platform/avi/avi_types.h"

namespace avi {

// Handles are counted exactly, in an atomic of their own: a reference that only keeps the
// object's memory (a frame decoder's thread holding the stream while it decodes ahead) is not a
// handle, so it neither delays the completion nor takes it to another thread. Whichever thread
// lets go of the last handle completes the object, once, and sees the result.
// An object handed over while its creator keeps a pointer of its own (a test watching a
// stream) stays that owner's to complete: its handles never complete it.
// Release is safe to call twice; a handle that goes out of scope or is assigned over releases
// itself (the completion's result is then lost: call Release to see it).
template <class T, Status (*Complete)(T&)>
class CountedHandle {
  struct Count {
    explicit Count(bool completes) : completes(completes) {}
    std::atomic<long> live{1};  // handles on the object
    const bool completes;       // the handles were its only owner when it was handed over
  };

 public:
  // A reference that is no handle: it keeps nothing open. Lock gives the object while a handle
  // on it lives (for an object its creator also owns, while it exists), null after; what Lock
  // gave stays valid while it is held, even past the last handle's release.
  class Weak {
   public:
    std::shared_ptr<T> Lock() const {
      std::shared_ptr<T> object = object_.lock();
      if (!object || !byHandles_) return object;
      std::shared_ptr<Count> count = handles_.lock();
      return count && count->live.load(std::memory_order_acquire) > 0 ? object : nullptr;
    }

   private:
    friend class CountedHandle;
    std::weak_ptr<T> object_;
    std::weak_ptr<Count> handles_;
    bool byHandles_ = false;  // false: the object's life alone decides
  };

  CountedHandle() = default;
  explicit CountedHandle(std::shared_ptr<T> object) : object_(std::move(object)) {
    if (object_) handles_ = std::make_shared<Count>(object_.use_count() == 1);
  }
  CountedHandle(const CountedHandle& other) noexcept : object_(other.object_), handles_(other.handles_) {
    if (handles_) handles_->live.fetch_add(1, std::memory_order_relaxed);
  }
  CountedHandle(CountedHandle&& other) noexcept
      : object_(std::move(other.object_)), handles_(std::move(other.handles_)) {}
  CountedHandle& operator=(const CountedHandle& other) {
    if (this != &other) *this = CountedHandle(other);
    return *this;
  }
  CountedHandle& operator=(CountedHandle&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = std::move(other.object_);
      handles_ = std::move(other.handles_);
    }
    return *this;
  }
  ~CountedHandle() { Release(); }

  explicit operator bool() const { return object_ != nullptr; }

  Weak weak() const {
    Weak weak;
    weak.object_ = object_;
    weak.handles_ = handles_;
    weak.byHandles_ = handles_ && handles_->completes;
    return weak;
  }

  // Lets go of this handle. When it was the last one, the object is completed and the result
  // returned; 0 otherwise.
  Status Release() {
    if (!handles_) return AVIERR_OK;
    std::shared_ptr<T> object = std::move(object_);
    std::shared_ptr<Count> handles = std::move(handles_);
    if (handles->live.fetch_sub(1, std::memory_order_acq_rel) != 1 || !handles->completes) return AVIERR_OK;
    return Complete(*object);
  }

 protected:
  const std::shared_ptr<T>& object() const { return object_; }

 private:
  std::shared_ptr<T> object_;
  std::shared_ptr<Count> handles_;
};

}  // namespace avi
