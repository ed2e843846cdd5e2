// The codes under which the containers' readers and writers (libavformat's) file what went wrong,
// for the callers that branch on what failed; the message says why, in FFmpeg's or the system's
// words. A read past the end of a cut-off file keeps the platform's AVIERR_CUTOFF as its cause
// (an AVIERR_FILEREAD), as the AVI reader's does: the engine tells a cut-off source by it alone.
#pragma once

#include "platform/result.h"

namespace media {

using platform::Code;
using platform::MakeResult;

inline constexpr Code MEDIA_E_OPEN{MakeResult(0x800441A0), "the file does not open"};
inline constexpr Code MEDIA_E_NOT_VIDEO{MakeResult(0x800441A1), "no reader of ours takes the file"};
inline constexpr Code MEDIA_E_DAMAGED{MakeResult(0x800441A2), "the file's streams or tables cannot be read as they claim"};
inline constexpr Code MEDIA_E_NO_STREAM{MakeResult(0x800441A3), "the file has no such stream"};
inline constexpr Code MEDIA_E_PICTURE_SIZE{MakeResult(0x800441A4), "the video's picture has no size, or too large a one"};
inline constexpr Code MEDIA_E_MEMORY{MakeResult(0x800441A5), "not enough memory"};
inline constexpr Code MEDIA_E_CREATE{MakeResult(0x800441A6), "the output cannot be created"};
inline constexpr Code MEDIA_E_WRITE{MakeResult(0x800441A7), "the output cannot be written or completed"};
inline constexpr Code MEDIA_E_UNSUPPORTED{MakeResult(0x800441A8), "the container cannot hold the codec"};

}  // namespace media
