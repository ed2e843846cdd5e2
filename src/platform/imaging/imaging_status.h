// Results of the imaging services: 0 is success, anything else a failure the caller may tell
// apart. The values are those of the imaging library the program was first written against.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace imaging {

enum Status : std::int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  NotStarted = 18,  // the services were not started (or were stopped)
};

// A status as the code of a platform::Error (0 for Ok), for the callers that branch on it.
inline constexpr platform::HRESULT ResultOf(Status status) {
  return status == Ok ? 0 : platform::MakeResult(0x80045000u | static_cast<std::uint32_t>(status));
}

}  // namespace imaging
