// An open file with an advisory lock that other handles, in this process or another, respect:
// readers share the lock ("others may read but not write"), a writer holds it alone.
// Open-file-description locks (F_OFD_SETLK) belong to one open(), not to the process, so two
// handles of the same process exclude each other as well as two processes do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/avi/avi_types.h"
#include "platform/avi/unique_fd.h"

namespace avi {

class LockedFile {
 public:
  enum class Access {
    kRead,    // an existing file, shared lock
    kWrite,   // an existing file, exclusive lock
    kCreate,  // created or emptied, exclusive lock (taken before anything is emptied)
    kCreateNew,  // created where nothing is (no file, no link), exclusive lock
  };

  // AVIERR_FILEOPEN when the file is missing, not a regular file, or locked against this access.
  static Status Open(const std::string& path, Access access, std::unique_ptr<LockedFile>* file);

  // A new, empty, exclusively locked file with a unique name in the folder of `path`, with the
  // permissions of the file at `path`; renamed over it by RenameOver.
  static Status CreateBeside(const std::string& path, std::unique_ptr<LockedFile>* file);

  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }

  // Whole reads and writes at an offset; false on any failure or short transfer, with errno the
  // system's reason, or 0 at the end of the file. Reads may come from any number of threads.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
  // The descriptor, for a reader of another library that reads it at offsets of its own
  // (libavformat's); it stays this file's.
  int descriptor() const { return fd_.get(); }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  // A chunk: its 8-byte header, its data, and the pad byte that keeps the next chunk even.
  bool WriteChunkAt(std::uint64_t offset, const std::uint8_t header[8], const void* data, std::size_t size);
  bool Truncate(std::uint64_t size);
  // Data and metadata needed to read it back are on the disk; false when the system reports a
  // failure of an earlier write.
  bool Sync();
  std::uint64_t Size() const;  // 0 when unknown

  bool RenameOver(const std::string& target);
  void Remove();  // unlinks this file (a temporary one that is given up)

  // Closes the file; false when the system reports a failure of an earlier write.
  bool Close();

 private:
  LockedFile(UniqueFd fd, std::string path, bool writable)
      : fd_(std::move(fd)), path_(std::move(path)), writable_(writable) {}
  UniqueFd fd_;
  std::string path_;
  bool writable_ = false;
};

// Deletes the file at `path` unless a handle holds a lock on it: AVIERR_FILEOPEN then, or when
// the file is missing.
Status DeleteLockedFile(const std::string& path);

// Whether a handle holds a lock on the file at `path` (false when it is missing).
bool LockedFileInUse(const std::string& path);

}  // namespace avi
