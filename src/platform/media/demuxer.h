// One open container, read through libavformat: the owner of its format context, which reads the
// source file through a reader of its own (its own position in the one open file), opened the
// safe way for files a user names (the container formats a video comes in; no playlist or
// concatenation format that would open other files or addresses on its behalf). Internal to
// platform/media.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/error.h"
#include "platform/media/source_file.h"

namespace media {

// Closes the container and the reader it read the file through.
struct InputCloser {
  void operator()(AVFormatContext* c) const;
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens the container in `file` and reads its streams' parameters. An Error (media_errors.h:
// MEDIA_E_NOT_VIDEO when no reader of ours takes it, MEDIA_E_DAMAGED) with FFmpeg's reason.
// An MP4 or QuickTime file whose index would cost more than its size justifies is refused, or
// opened without its edit lists; *warning (when given) then says so.
platform::Result<InputPtr> OpenInput(const SourceFile& file, std::string* warning = nullptr);

// The index of the `n`-th stream of `type` (from 0), or -1.
int NthStream(const AVFormatContext& input, AVMediaType type, int n);

// The times of one stream, with the joints of recordings joined end to end taken out, as players
// play them. In MPEG-TS and MPEG-PS, whose clock may jump (a broadcast's clock reset), a step back
// or forward by more than ten seconds is a joint; in other containers, which do not mark jumps,
// a step forward by more than that is one (a step back is kept: such a frame is left out where
// its time is taken). A stream whose first item comes more than that after the container's start
// begins at the start. The times after a joint follow on from the times before it.
class JoinedTimes {
 public:
  // `start`: the container's start, in `unit`.
  JoinedTimes(const AVFormatContext& input, AVRational unit, std::int64_t start);
  // `t` moved past the joints seen so far; `step` is how long the item at `t` lasts (0: unknown).
  std::int64_t Follow(std::int64_t t, std::int64_t step);
  // Where a first item at `t` begins, before any Follow.
  std::int64_t FirstAt(std::int64_t t) const;
  // How far the times so far were moved (their own time is the one given less this).
  std::int64_t Moved() const { return offset_; }

 private:
  bool backIsJoint_ = false;
  std::int64_t limit_ = 0, start_ = 0, offset_ = 0, last_ = 0, lastStep_ = 0;
  bool started_ = false;
};

// The container's name as users know it ("MP4", "Matroska", "MPEG-TS"), from the demuxer.
std::string ContainerName(const AVFormatContext& input);

}  // namespace media
