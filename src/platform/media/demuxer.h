// One open container, read through libavformat: the owner of its format context, opened the
// safe way for files a user names (local files only, the container formats a video comes in;
// no playlist or concatenation format that would open other files or addresses on its behalf).
// Internal to platform/media.
#pragma once

#include <cstdint>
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
// An MP4 or QuickTime file whose index would cost more than its size justifies is refused, or
// opened without its edit lists; *warning (when given) then says so.
platform::Result<InputPtr> OpenInput(const std::string& path, std::string* warning = nullptr);

// The index of the `n`-th stream of `type` (from 0), or -1.
int NthStream(const AVFormatContext& input, AVMediaType type, int n);

// The times of one stream of a container whose clock may jump (MPEG-TS and MPEG-PS: recordings
// joined end to end, a broadcast's clock reset). A step back, or forward by more than ten
// seconds, is a joint: the times after it are moved to follow on from the times before it, as
// players play them. The times of other containers are kept as they are.
class JoinedTimes {
 public:
  JoinedTimes(const AVFormatContext& input, AVRational unit);
  // `t` moved past the joints seen so far; `step` is how long the item at `t` lasts (0: unknown).
  std::int64_t Follow(std::int64_t t, std::int64_t step);

 private:
  bool mayJump_ = false;
  std::int64_t limit_ = 0, offset_ = 0, last_ = 0, lastStep_ = 0;
  bool started_ = false;
};

// The container's name as users know it ("MP4", "Matroska", "MPEG-TS"), from the demuxer.
std::string ContainerName(const AVFormatContext& input);

}  // namespace media
