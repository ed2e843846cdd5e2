#include "platform/imaging/imaging_startup.h"

#include <QImageReader>

namespace imaging {

ImagingStartup& ImagingStartup::Instance() {
  static ImagingStartup state;
  return state;
}

ImagingStartup::~ImagingStartup() {
  std::lock_guard<std::mutex> hold(lock_);
  StopLocked();
}

platform::Status ImagingStartup::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (token_.load(std::memory_order_relaxed) != 0) return Ok;
  // Qt's image plugins need no QGuiApplication: they load from the library paths Qt knows
  // without one, so the worker thread and tests decode with or without the UI's application.
  // The limit is process-wide; a reader checks it against the header's size before it
  // allocates the picture.
  QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
  token_.store(++lastToken_, std::memory_order_release);
  return Ok;
}

void ImagingStartup::AddHolder() {
  std::lock_guard<std::mutex> hold(lock_);
  ++holders_;
}

void ImagingStartup::RemoveHolder() {
  std::lock_guard<std::mutex> hold(lock_);
  if (holders_ == 0) return;
  if (--holders_ == 0) StopLocked();
}

int ImagingStartup::Holders() const {
  std::lock_guard<std::mutex> hold(lock_);
  return holders_;
}

void ImagingStartup::StopLocked() {
  // Nothing of Qt's needs shutting down; the token is what decoding checks.
  token_.store(0, std::memory_order_release);
}

ImagingHold::ImagingHold() { ImagingStartup::Instance().AddHolder(); }

ImagingHold::~ImagingHold() {
  if (holds_) ImagingStartup::Instance().RemoveHolder();
}

platform::Result<ImagingHold> StartImaging() {
  ImagingHold hold;
  TRY(ImagingStartup::Instance().Start());
  return hold;
}

}  // namespace imaging
