// One open container, read through libavformat: the owner of its format context, opened the
// safe way for files a user names (local files only, the container formats a video comes in;
// no playlist or concatenation format that would open other files or addresses on its behalf).
// Internal to platform/media.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/error.h"

namespace media {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens `path` and reads its streams' parameters. An Error (AVIERR_FILEOPEN, AVIERR_BADFORMAT)
// with the system's or FFmpeg's reason, or naming what the file is when it is no video container.
platform::Result<InputPtr> OpenInput(const std::string& path);

// The index of the `n`-th stream of `type` (from 0), or -1.
int NthStream(const AVFormatContext& input, AVMediaType type, int n);

// The container's name as users know it ("MP4", "Matroska", "MPEG-TS"), from the demuxer.
std::string ContainerName(const AVFormatContext& input);

}  // namespace media
