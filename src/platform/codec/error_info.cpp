/*
 * Holds two independent parts: a per-thread slot for the wording of a failure, and a fixed table
 * from result code to sentence. The slot needs no lock because a thread reaches just its own copy,
 * so a text set on a worker thread cannot be taken on another. The table does not consult the
 * slot, so a caller that wants both has to ask for both.
 */
#include "platform/codec/error_info.h"

#include <utility>

#include "platform/codec/codec_results.h"

namespace codec {

namespace {
thread_local std::optional<std::string> threadError;
}  // namespace

void SetThreadErrorDescription(std::string description) { threadError = std::move(description); }

void ClearThreadErrorDescription() { threadError.reset(); }

std::optional<std::string> TakeThreadErrorDescription() {
  std::optional<std::string> taken = std::move(threadError);
  // Moving out of an optional leaves it engaged with a moved-from string; without this reset a
  // second take would return a text instead of nullopt.
  threadError.reset();
  return taken;
}

// Matches exact codes, success included, so getting a text back does not by itself mean failure.
std::optional<std::string> SystemMessageText(avi::HRESULT code) {
  switch (code) {
    case avi::AVIERR_OK: return "The operation completed successfully.";
    case avi::AVIERR_UNSUPPORTED: return "The operation is not supported.";
    case avi::AVIERR_BADFORMAT: return "The data format is not supported or is invalid.";
    case avi::AVIERR_MEMORY: return "There is not enough memory to complete the operation.";
    case avi::AVIERR_INTERNAL: return "An internal error occurred.";
    case avi::AVIERR_BADFLAGS: return "Invalid flags were passed.";
    case avi::AVIERR_BADPARAM: return "An invalid parameter was passed.";
    case avi::AVIERR_BADSIZE: return "An invalid size was passed.";
    case avi::AVIERR_BADHANDLE: return "The handle is invalid.";
    case avi::AVIERR_FILEREAD: return "An error occurred while reading the file.";
    case avi::AVIERR_FILEWRITE: return "An error occurred while writing the file.";
    case avi::AVIERR_FILEOPEN: return "The file could not be opened.";
    case avi::AVIERR_COMPRESSOR: return "The compressor reported an error.";
    case avi::AVIERR_NOCOMPRESSOR: return "No suitable compressor could be found.";
    case avi::AVIERR_READONLY: return "The file is read-only.";
    case avi::AVIERR_NODATA: return "The stream holds no data of the requested kind.";
    case avi::AVIERR_BUFFERTOOSMALL: return "The buffer is too small.";
    case avi::AVIERR_CANTCOMPRESS: return "The data cannot be compressed.";
    case avi::AVIERR_USERABORT: return "The operation was cancelled.";
    case avi::AVIERR_ERROR: return "An unspecified error occurred.";
    case CODEC_E_BADSIZE: return "The compressor cannot take a picture of this size.";
    case CODEC_E_ENCODE: return "The compressor failed to compress a frame.";
    case CODEC_E_NOFORMAT: return "The compressor's input format has not been set.";
    // Nullopt rather than a general sentence lets the caller tell an unlisted code from a listed
    // one.
    default: return std::nullopt;
  }
}

}  // namespace codec
