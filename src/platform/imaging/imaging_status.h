// The codes of the imaging services, for the callers that tell failures apart: their numbers
// are those of the imaging library the program was first written against, in the platform's
// 32-bit form (0x80045000 and the number). What the services return is a platform::Status.
#pragma once

#include "platform/error.h"
#include "platform/result.h"

namespace imaging {

using platform::Code;
using platform::MakeResult;

inline constexpr Code Ok{0, "the operation completed successfully"};
inline constexpr Code GenericError{MakeResult(0x80045001), "the picture's data is damaged"};
inline constexpr Code InvalidParameter{MakeResult(0x80045002), "an invalid parameter was passed"};
inline constexpr Code OutOfMemory{MakeResult(0x80045003), "not enough memory"};
inline constexpr Code ObjectBusy{MakeResult(0x80045004), "the picture is in use"};
inline constexpr Code InsufficientBuffer{MakeResult(0x80045005), "the buffer is too small"};
inline constexpr Code NotImplemented{MakeResult(0x80045006), "the operation is not supported"};
inline constexpr Code Win32Error{MakeResult(0x80045007), "the system refused the operation"};
inline constexpr Code WrongState{MakeResult(0x80045008), "the picture is locked or not ready for the operation"};
inline constexpr Code Aborted{MakeResult(0x80045009), "the operation was cancelled"};
inline constexpr Code FileNotFound{MakeResult(0x8004500A), "no such file"};
inline constexpr Code ValueOverflow{MakeResult(0x8004500B), "a value is out of range"};
inline constexpr Code AccessDenied{MakeResult(0x8004500C), "permission denied"};
inline constexpr Code UnknownImageFormat{MakeResult(0x8004500D), "not a picture format this program reads"};
// The services were not started (or were stopped).
inline constexpr Code NotStarted{MakeResult(0x80045012), "the imaging services are not running"};

}  // namespace imaging
