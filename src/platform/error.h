// The one way this program says that something went wrong: an Error carries a code, for the
// callers that branch on what failed, and a message, for the user, written where the failure
// happened by the code that knows why (the system's reason, FFmpeg's, the frame, the FourCC, the
// size). A Result<T> is a value or an Error; a Status (Result<void>) is success or an Error.
// They travel up through the platform layer, the engine and both front ends unchanged; each
// layer may add where it was ("while writing frame 14") or file the failure under a code of its
// own, keeping the code it had as its cause.
//
// Standard library only (and the shared codes of platform/result.h).
#pragma once

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/result.h"

namespace platform {

class Error {
 public:
  Error(HRESULT code, std::string message) : code_(code), cause_(code), message_(std::move(message)) {}

  // The failure of a system call: `code`, and the system's reason for `err` (errno) in the
  // words users know ("permission denied", "no space left on device"), after `context` if any.
  static Error FromErrno(HRESULT code, int err, std::string_view context = {});

  HRESULT code() const { return code_; }
  // The code the failure had where it happened (the same as code() unless it was filed anew).
  HRESULT cause() const { return cause_; }
  const std::string& message() const { return message_; }

  // The same failure filed under `code`, its first code kept as its cause.
  Error As(HRESULT code) const {
    Error e = *this;
    e.code_ = code;
    return e;
  }
  // The same failure with `context` before its message: "context: message".
  Error Within(std::string_view context) const {
    Error e = *this;
    e.message_ = std::string(context) + ": " + message_;
    return e;
  }
  // The same failure with `detail` after its message: "message detail".
  Error With(std::string_view detail) const {
    Error e = *this;
    e.message_ += " ";
    e.message_ += detail;
    return e;
  }

  bool operator==(const Error&) const = default;

 private:
  HRESULT code_;
  HRESULT cause_;
  std::string message_;
};

// The system's text for errno `err`, starting lower case as it is read after a colon
// ("no such file or directory").
std::string SystemReason(int err);

template <typename T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit, as a return value
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }
  // 0 on success, else the error's code.
  HRESULT code() const { return ok() ? S_OK : error().code(); }

 private:
  std::variant<T, Error> v_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit, as a return value
  // A code alone: success for 0, else a failure with the code's own text. For the failures whose
  // code says all there is to say (a bad parameter, a missing stream).
  Result(Code code) {  // NOLINT: implicit, as a return value
    if (code.value != S_OK) error_.emplace(code.value, code.text);
  }
  // The same, in place: a moved temporary's error is what GCC 12 takes for maybe uninitialised.
  Result& operator=(Code code) {
    if (code.value == S_OK) error_.reset();
    else error_.emplace(code.value, code.text);
    return *this;
  }

  // No conversion to bool: a code was true when it failed, a Status would be true when it did
  // not. ok() says which.
  bool ok() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }
  HRESULT code() const { return ok() ? S_OK : error_->code(); }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

// A Status reads as its code where a caller only branches on the code: `status == AVIERR_OK`;
// two are alike when their codes are.
inline bool operator==(const Status& status, HRESULT code) { return status.code() == code; }
inline bool operator==(const Status& status, Code code) { return status.code() == code.value; }
inline bool operator==(const Status& a, const Status& b) { return a.code() == b.code(); }

inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << "error 0x" << std::hex << static_cast<std::uint32_t>(error.code()) << std::dec << ": "
             << error.message();
}
inline std::ostream& operator<<(std::ostream& out, const Status& status) {
  if (status.ok()) return out << "ok";
  return out << status.error();
}

namespace detail {
template <typename T>
T TakeValue(Result<T>&& result) {
  return std::move(result).value();
}
inline void TakeValue(Status&&) {}
}  // namespace detail

}  // namespace platform

// TRY(expr): the value of `expr`, a Result (nothing for a Status); when it failed, its Error is
// returned at once from the calling function, which returns a Result or a Status. Whatever follows
// the expression is applied to the Error on its way out, so that the caller says where it was or
// files it under a code of its own:
//   const Frame frame = TRY(decoder.Next());
//   TRY(output.Create(path), .Within("cannot create the output").As(MIX_E_OUTPUT_CREATE));
// (GCC's and Clang's statement expressions, as SerenityOS's TRY.)
#define TRY(expr, ...)                                                           \
  ({                                                                             \
    auto&& kelvane_try_ = (expr);                                                \
    if (!kelvane_try_.ok()) return kelvane_try_.error() __VA_ARGS__;             \
    ::platform::detail::TakeValue(std::move(kelvane_try_));                      \
  })
