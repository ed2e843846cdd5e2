/*
 * Serves libavformat's reads, writes and seeks from a descriptor that is already open. Each
 * context has a FileIo of its own, whose position advances with every transfer while the
 * descriptor's offset stays put. OpenFileIo ties buffer, FileIo and context together, and
 * CloseFileIo takes all three apart.
 */
#include "platform/media/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <cstdint>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace media {

namespace {

// The bytes libavformat moves at a time, as its own file protocol does.
constexpr int kBufferSize = 32768;

// Reaches the callbacks as their opaque pointer. Nothing here closes fd: its life hangs on owner.
struct FileIo {
  int fd;
  std::shared_ptr<const void> owner;
  std::int64_t position = 0;

  static int Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<FileIo*>(opaque);
    ssize_t got;
    do {
      got = ::pread(self->fd, buffer, static_cast<std::size_t>(size), static_cast<off_t>(self->position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    // End of file needs its own code, as libavformat does not take 0 for it.
    if (got == 0) return AVERROR_EOF;
    self->position += got;
    return static_cast<int>(got);
  }
  // Whole: a short write (a nearly full disk) goes on until it fails with the system's reason.
  static int Write(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<FileIo*>(opaque);
    for (int done = 0; done < size;) {
      const ssize_t put = ::pwrite(self->fd, data + done, static_cast<std::size_t>(size - done),
                                   static_cast<off_t>(self->position));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return AVERROR(errno);
      // No progress and no error would otherwise loop forever.
      if (put == 0) return AVERROR(ENOSPC);
      done += static_cast<int>(put);
      self->position += put;
    }
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FileIo*>(opaque);
    struct stat st {};
    const std::int64_t size = ::fstat(self->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    // The force flag may be combined with any whence, so it is masked off first. AVSEEK_SIZE asks
    // for the length and moves nothing.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size >= 0 ? size : AVERROR(errno);
      case SEEK_SET: break;
      case SEEK_CUR: offset += self->position; break;
      case SEEK_END:
        if (size < 0) return AVERROR(errno);
        offset += size;
        break;
      default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->position = offset;
    return offset;
  }
};

}  // namespace

FileIoPtr OpenFileIo(int fd, std::shared_ptr<const void> owner, bool writable) {
  std::unique_ptr<std::uint8_t, decltype(&av_free)> buffer(static_cast<std::uint8_t*>(av_malloc(kBufferSize)), av_free);
  std::unique_ptr<FileIo> io(new (std::nothrow) FileIo{fd, std::move(owner)});
  // Whichever allocation succeeded is freed on this return.
  if (!buffer || !io) return nullptr;
  FileIoPtr context(avio_alloc_context(buffer.get(), kBufferSize, writable ? 1 : 0, io.get(), FileIo::Read,
                                       writable ? FileIo::Write : nullptr, FileIo::Seek));
  // The context owns both from here on.
  if (context) {
    buffer.release();
    io.release();
  }
  return context;
}

void CloseFileIo(AVIOContext* io) {
  if (!io) return;
  delete static_cast<FileIo*>(io->opaque);
  // Freed through the context because libavformat may have replaced the buffer it was given.
  av_freep(&io->buffer);
  avio_context_free(&io);
}

}  // namespace media
