/*
 * Turns errno values and result codes into the words a user reads. A failed system call goes
 * through FromErrno, which takes the reason from SystemReason and puts the context in front; a
 * bare failure code made into a Status gets its text from DescribeCode. Both lookups end in a
 * fallback, so a number without a text of its own still yields a message. The listed texts start
 * in lower case because they are read after a colon.
 */
#include "platform/error.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

// The codes' own definitions: constants only, no code of those folders.
#include "platform/avi/avi_types.h"
#include "platform/codec/codec_results.h"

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

std::string DescribeCode(HRESULT code) {
  switch (code) {
    case avi::AVIERR_OK: return "the operation completed successfully";
    case avi::AVIERR_UNSUPPORTED: return "the operation is not supported";
    case avi::AVIERR_BADFORMAT: return "the data format is not supported or is invalid";
    case avi::AVIERR_MEMORY: return "not enough memory";
    case avi::AVIERR_INTERNAL: return "an internal error occurred";
    case avi::AVIERR_BADFLAGS: return "invalid flags were passed";
    case avi::AVIERR_BADPARAM: return "an invalid parameter was passed";
    case avi::AVIERR_BADSIZE: return "an invalid size was passed";
    case avi::AVIERR_BADHANDLE: return "the handle is invalid";
    case avi::AVIERR_FILEREAD: return "the file cannot be read";
    case avi::AVIERR_FILEWRITE: return "the file cannot be written";
    case avi::AVIERR_FILEOPEN: return "the file cannot be opened";
    case avi::AVIERR_COMPRESSOR: return "the compressor reported an error";
    case avi::AVIERR_NOCOMPRESSOR: return "no suitable compressor could be found";
    case avi::AVIERR_READONLY: return "the file is read-only";
    case avi::AVIERR_NODATA: return "the stream holds no data of the requested kind";
    case avi::AVIERR_BUFFERTOOSMALL: return "the buffer is too small";
    case avi::AVIERR_CANTCOMPRESS: return "the data cannot be compressed";
    case avi::AVIERR_USERABORT: return "the operation was cancelled";
    case avi::AVIERR_ERROR: return "an unspecified error occurred";
    case codec::CODEC_E_BADSIZE: return "the compressor cannot take a picture of this size";
    case codec::CODEC_E_ENCODE: return "the compressor failed to compress a frame";
    case codec::CODEC_E_NOFORMAT: return "the compressor's input format has not been set";
    case E_OUTOFMEMORY: return "not enough memory";
    case E_FAIL: return "the operation failed";
    default: break;
  }
  // The longest text is 8 characters of prefix, 8 digits and the terminator, 17 bytes in all. Code
  // 5 reads "error 0x00000005".
  char text[32];
  std::snprintf(text, sizeof text, "error 0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace platform
