// Result codes, FourCCs, flags and header records of the AVI file services.
// Standard library only (and the shared result type): this folder is the container, nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/result.h"

namespace avi {

// 32-bit result codes (platform/result.h): 0 is success, the AVIERR_* values below are
// failures, each with what it means when nothing more is said where it happens. The callers
// branch on them (the audio copier maps some of them to the numbers it shows).
using platform::Code;
using platform::HRESULT;
using platform::MakeResult;
// What the services return: success, or an Error with its code (below) and its reason.
using platform::Error;
using platform::Status;

inline constexpr Code AVIERR_OK{0, "the operation completed successfully"};
inline constexpr Code AVIERR_UNSUPPORTED{MakeResult(0x80044065), "the operation is not supported"};
inline constexpr Code AVIERR_BADFORMAT{MakeResult(0x80044066), "the data format is not supported or is invalid"};
inline constexpr Code AVIERR_MEMORY{MakeResult(0x80044067), "not enough memory"};
inline constexpr Code AVIERR_INTERNAL{MakeResult(0x80044068), "an internal error occurred"};
inline constexpr Code AVIERR_BADFLAGS{MakeResult(0x80044069), "invalid flags were passed"};
inline constexpr Code AVIERR_BADPARAM{MakeResult(0x8004406A), "an invalid parameter was passed"};
inline constexpr Code AVIERR_BADSIZE{MakeResult(0x8004406B), "an invalid size was passed"};
inline constexpr Code AVIERR_BADHANDLE{MakeResult(0x8004406C), "the handle is invalid"};
inline constexpr Code AVIERR_FILEREAD{MakeResult(0x8004406D), "the file cannot be read"};
inline constexpr Code AVIERR_FILEWRITE{MakeResult(0x8004406E), "the file cannot be written"};
inline constexpr Code AVIERR_FILEOPEN{MakeResult(0x8004406F), "the file cannot be opened"};
inline constexpr Code AVIERR_COMPRESSOR{MakeResult(0x80044070), "the compressor reported an error"};
inline constexpr Code AVIERR_NOCOMPRESSOR{MakeResult(0x80044071), "no suitable compressor could be found"};
inline constexpr Code AVIERR_READONLY{MakeResult(0x80044072), "the file is read-only"};
inline constexpr Code AVIERR_NODATA{MakeResult(0x80044073), "the stream holds no data of the requested kind"};
inline constexpr Code AVIERR_BUFFERTOOSMALL{MakeResult(0x80044074), "the buffer is too small"};
inline constexpr Code AVIERR_CANTCOMPRESS{MakeResult(0x80044075), "the data cannot be compressed"};
inline constexpr Code AVIERR_USERABORT{MakeResult(0x800440C6), "the operation was cancelled"};
inline constexpr Code AVIERR_ERROR{MakeResult(0x800440C7), "an unspecified error occurred"};
// This program's own: a read of data that lies past the file's end (the file is cut off). It is
// the cause of an AVIERR_FILEREAD error (platform::Error::cause), for callers that tell a file
// cut off from one that cannot be read.
inline constexpr Code AVIERR_CUTOFF{MakeResult(0x800440F0), "the file is cut off"};
// This program's own: the file is no AVI file at all. It is the cause of an AVIERR_BADFORMAT
// error, for callers that try another reader on such a file.
inline constexpr Code AVIERR_NOTAVI{MakeResult(0x800440F1), "not an AVI file"};

using FourCC = std::uint32_t;

// 'abcd' as it is stored in a file: the first character in the lowest byte.
constexpr FourCC MakeFourCC(char a, char b, char c, char d) {
  return static_cast<FourCC>(static_cast<unsigned char>(a)) |
         static_cast<FourCC>(static_cast<unsigned char>(b)) << 8 |
         static_cast<FourCC>(static_cast<unsigned char>(c)) << 16 |
         static_cast<FourCC>(static_cast<unsigned char>(d)) << 24;
}

// A FourCC as users see it: 'ABCD' in quotes, a byte that is no printable character as \xNN.
std::string FourCCText(FourCC fourcc);

inline constexpr FourCC streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');
inline constexpr FourCC streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');

// Open modes (combinable).
inline constexpr unsigned OF_READ = 0x0000;
inline constexpr unsigned OF_WRITE = 0x0001;
inline constexpr unsigned OF_SHARE_DENY_WRITE = 0x0020;
inline constexpr unsigned OF_CREATE = 0x1000;
// With OF_WRITE: a new file only. A path that exists, a symbolic link included, is refused, so
// that a name chosen in a shared folder cannot be turned into a way to another file.
inline constexpr unsigned OF_CREATE_NEW = 0x10000;

// Sample flags.
inline constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

// Sample count for Stream::Read: "as many samples as one stored chunk holds from here on".
inline constexpr long AVISTREAMREAD_CONVENIENT = -1;

struct FrameRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A stream's header: the 140-byte record the callers copy, derive and compare field by field.
struct StreamInfo {
  FourCC fccType = 0;
  FourCC fccHandler = 0;
  std::uint32_t dwFlags = 0;
  std::uint32_t dwCaps = 0;
  std::uint16_t wPriority = 0;
  std::uint16_t wLanguage = 0;
  std::uint32_t dwScale = 0;
  std::uint32_t dwRate = 0;
  std::uint32_t dwStart = 0;
  std::uint32_t dwLength = 0;
  std::uint32_t dwInitialFrames = 0;
  std::uint32_t dwSuggestedBufferSize = 0;
  std::uint32_t dwQuality = 0;
  std::uint32_t dwSampleSize = 0;
  FrameRect rcFrame;
  std::uint32_t dwEditCount = 0;
  std::uint32_t dwFormatChangeCount = 0;
  char szName[64] = {};
};
static_assert(sizeof(StreamInfo) == 140);

// One chunk of a stream that will be added to a file later: where it starts (in samples from
// the stream's dwStart) and its size. A new file given these leaves room for each chunk beside
// the frames of its time, so that the stream, when added, lies interleaved with the video.
struct PlannedChunk {
  std::int64_t firstSample = 0;
  std::uint32_t bytes = 0;
};

// The file's information record; the callers use the frame size.
struct FileInfo {
  std::uint32_t dwMaxBytesPerSec = 0;
  std::uint32_t dwFlags = 0;
  std::uint32_t dwCaps = 0;
  std::uint32_t dwStreams = 0;
  std::uint32_t dwSuggestedBufferSize = 0;
  std::uint32_t dwWidth = 0;
  std::uint32_t dwHeight = 0;
  std::uint32_t dwScale = 0;
  std::uint32_t dwRate = 0;
  std::uint32_t dwLength = 0;
  std::uint32_t dwEditCount = 0;
  char szFileType[64] = {};
};

}  // namespace avi
