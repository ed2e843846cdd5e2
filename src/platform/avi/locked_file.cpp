#include "platform/avi/locked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace avi {
namespace {

// Locks the whole file (shared or exclusive) without waiting; false when another handle holds a
// conflicting lock.
bool LockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;  // must be 0 for open-file-description locks
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Any lock on the file conflicts with deleting it; a read-only descriptor can only ask.
bool AnyLockHeld(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

bool IsRegularFile(int fd, struct stat* st) { return fstat(fd, st) == 0 && S_ISREG(st->st_mode); }

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Status LockedFile::Open(const std::string& path, Access access, std::unique_ptr<LockedFile>* file) {
  file->reset();
  if (path.empty()) return Error(AVIERR_FILEOPEN, "no file name");
  // O_NONBLOCK: a FIFO given as the path must not block the open; it is refused below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= access == Access::kRead ? O_RDONLY : O_RDWR;
  if (access == Access::kCreate) flags |= O_CREAT;  // never O_TRUNC: the lock comes first
  if (access == Access::kCreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags, 0666));
  if (!fd) {
    const int err = errno;
    if (err == EEXIST && access == Access::kCreateNew) return Error(AVIERR_FILEOPEN, "a file of that name exists");
    return Error::FromErrno(AVIERR_FILEOPEN, err);
  }
  struct stat st {};
  if (!IsRegularFile(fd.get(), &st))
    return Error(AVIERR_FILEOPEN, S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file");
  if (!LockWholeFile(fd.get(), access == Access::kRead ? F_RDLCK : F_WRLCK))
    return Error(AVIERR_FILEOPEN, access == Access::kRead ? "the file is being written by this program"
                                                          : "the file is in use by this program");
  if (access == Access::kCreate && ftruncate(fd.get(), 0) != 0) return Error::FromErrno(AVIERR_FILEOPEN, errno);
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  file->reset(new LockedFile(std::move(fd), path, access != Access::kRead));
  return Status();
}

Status LockedFile::CreateBeside(const std::string& path, std::unique_ptr<LockedFile>* file) {
  file->reset();
  std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return Error::FromErrno(AVIERR_FILEOPEN, errno, "cannot create a file beside it");
  struct stat original {};
  if (::stat(path.c_str(), &original) == 0) fchmod(fd.get(), original.st_mode & 07777);
  if (!LockWholeFile(fd.get(), F_WRLCK)) {
    ::unlink(name.data());
    return AVIERR_FILEOPEN;
  }
  file->reset(new LockedFile(std::move(fd), name.data(), true));
  return AVIERR_OK;
}

LockedFile::~LockedFile() = default;

namespace {

// Runs pread or pwrite until all `size` bytes are done: a call may do fewer, or be interrupted.
// False on an error, or at the end of the file (nothing more to read).
template <typename Bytes, typename Call>
bool Whole(Call call, int fd, Bytes* p, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    ssize_t n = call(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;  // the end of the file: no system error to tell
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool LockedFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  return Whole(::pread, fd_.get(), static_cast<std::uint8_t*>(buffer), size, offset);
}

bool LockedFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  return Whole(::pwrite, fd_.get(), static_cast<const std::uint8_t*>(data), size, offset);
}

// Big chunks go to the kernel in pieces of at most this size. One write call of a whole
// uncompressed frame (2.7 MB at 720p) cost the kernel several times the CPU time of the same
// bytes in 256 KiB calls once the page cache held other big files (a 600-frame 720p
// uncompressed mix: 0.9 s in pieces against 1.6-2.0 s in whole frames, most of it system time).
constexpr std::size_t kWritePiece = 256 * 1024;

bool LockedFile::WriteChunkAt(std::uint64_t offset, const std::uint8_t header[8], const void* data,
                              std::size_t size) {
  static const std::uint8_t pad = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The header and the first piece in one call; a small chunk goes whole, with its pad byte.
  const std::size_t first = std::min(size, kWritePiece);
  const std::size_t firstPad = first == size ? (size & 1) : 0;
  iovec parts[3] = {{const_cast<std::uint8_t*>(header), 8},
                    {const_cast<std::uint8_t*>(bytes), first},
                    {const_cast<std::uint8_t*>(&pad), firstPad}};
  const std::size_t total = 8 + first + firstPad;
  ssize_t n;
  do {
    n = pwritev(fd_.get(), parts, 3, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  auto done = static_cast<std::size_t>(n);
  if (done < total) {
    // A short write (nearly full disk, file size limit): finish piece by piece, which reports
    // the failure if there is one.
    if (done < 8) {
      if (!WriteAt(offset + done, header + done, 8 - done)) return false;
      done = 8;
    }
    if (done < 8 + first) {
      if (!WriteAt(offset + done, bytes + (done - 8), 8 + first - done)) return false;
      done = 8 + first;
    }
    if (done < total && !WriteAt(offset + done, &pad, 1)) return false;
  }
  for (std::size_t at = first; at < size; at += kWritePiece)
    if (!WriteAt(offset + 8 + at, bytes + at, std::min(kWritePiece, size - at))) return false;
  return first == size || (size & 1) == 0 || WriteAt(offset + 8 + size, &pad, 1);
}

bool LockedFile::Truncate(std::uint64_t size) { return ftruncate(fd_.get(), static_cast<off_t>(size)) == 0; }

bool LockedFile::Sync() { return fdatasync(fd_.get()) == 0; }

std::uint64_t LockedFile::Size() const {
  struct stat st {};
  if (fstat(fd_.get(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool LockedFile::RenameOver(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  path_ = target;
  return true;
}

void LockedFile::Remove() { ::unlink(path_.c_str()); }

bool LockedFile::Close() { return fd_.Close(); }

Status DeleteLockedFile(const std::string& path) {
  if (path.empty()) return AVIERR_FILEOPEN;
  // With write access the check and the deletion happen under our own exclusive lock, so no
  // reader can slip in between; without it, the best we can do is ask.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const bool exclusive = static_cast<bool>(fd);
  if (!fd) fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return AVIERR_FILEOPEN;
  const bool free = exclusive ? LockWholeFile(fd.get(), F_WRLCK) : !AnyLockHeld(fd.get());
  if (free && ::unlink(path.c_str()) == 0) return AVIERR_OK;
  return AVIERR_FILEOPEN;
}

bool LockedFileInUse(const std::string& path) {
  if (path.empty()) return false;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  return fd && AnyLockHeld(fd.get());
}

}  // namespace avi
