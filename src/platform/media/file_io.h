// libavformat's way into a file this program opened: an AVIOContext over a descriptor that reads
// (pread) and writes (pwrite) at a position of its own, so that any number of them share the one
// descriptor and none opens the file by its name. Internal to platform/media.
#pragma once

#include <memory>

extern "C" {
#include <libavformat/avio.h>
}

namespace media {

// Frees a context OpenFileIo made (not what it wrote: avio_flush first); null does nothing.
void CloseFileIo(AVIOContext* io);

struct FileIoCloser {
  void operator()(AVIOContext* io) const { CloseFileIo(io); }
};
using FileIoPtr = std::unique_ptr<AVIOContext, FileIoCloser>;

// A context over `fd`, kept open by `owner` while the context lives; for writing too where
// `writable`. Null without memory.
FileIoPtr OpenFileIo(int fd, std::shared_ptr<const void> owner, bool writable);

}  // namespace media
