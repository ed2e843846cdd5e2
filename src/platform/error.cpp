#include "platform/error.h"

#include <cctype>
#include <cerrno>

namespace platform {

std::string SystemReason(int err) {
  // The texts users know from other tools; the rest from the C library, lower-cased.
  switch (err) {
    case ENOENT: return "no such file or directory";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "no space left on device";
    case EDQUOT: return "disk quota exceeded";
    case EROFS: return "read-only file system";
    case EISDIR: return "is a folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "file name too long";
    case EFBIG: return "file too large";
    case EIO: return "input/output error";
    case ENOMEM: return "not enough memory";
    default: break;
  }
  char buffer[256] = {};
  // The GNU strerror_r returns its text (which may not be the buffer).
  std::string text = strerror_r(err, buffer, sizeof buffer);
  // Only an initial capital followed by something other than a capital is lowered: "Invalid
  // argument" becomes "invalid argument", while a text that opens with an acronym keeps it. The
  // casts to unsigned char are needed because isupper and tolower are undefined for negative char
  // values.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[1]))))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The reason is looked up from `err`, not from the current errno, so the caller can save the value
// before other calls change it. ENOSPC with context "out.avi" gives "out.avi: no space left on
// device"; an empty context adds no colon.
Error Error::FromErrno(HRESULT code, int err, std::string_view context) {
  std::string message = SystemReason(err);
  if (!context.empty()) message = std::string(context) + ": " + message;
  return Error(code, std::move(message));
}

}  // namespace platform
