// libFuzzer target: any bytes, opened as an AVI file and read through every read path.
// Whatever the input, the result is a result code: no crash, no hang, no allocation beyond
// what the input's size justifies.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi/avi_file.h"

namespace {

using namespace avi;

// Enough to reach every chunk of any input of the sizes we fuzz with.
constexpr long kMaxReadsPerStream = 100000;

void ReadStream(const StreamHandle& stream) {
  StreamInfo info;
  stream->Info(&info);
  long size = 0;
  if (stream->ReadFormat(stream->Start(), nullptr, &size) == AVIERR_OK) {
    std::vector<std::uint8_t> format(static_cast<std::size_t>(size));
    stream->ReadFormat(stream->Start(), format.data(), &size);
  }
  const long start = stream->Start(), end = start + stream->Length();
  std::vector<std::uint8_t> buffer;
  long reads = 0;
  for (long p = start; p < end && reads < kMaxReadsPerStream; ++reads) {
    long bytes = 0, samples = 0;
    stream->PreviousKeyFrame(p);
    if (stream->Read(p, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != AVIERR_OK) break;
    buffer.resize(static_cast<std::size_t>(bytes));
    stream->Read(p, samples, buffer.data(), bytes, nullptr, nullptr);
    // A buffer one byte short, and a read of a single sample.
    if (bytes > 0) stream->Read(p, samples, buffer.data(), bytes - 1, nullptr, nullptr);
    stream->Read(p, 1, buffer.data(), bytes, nullptr, nullptr);
    p += samples > 0 ? samples : 1;
  }
  stream->Read(end, 1, nullptr, 0, nullptr, nullptr);
  stream->Read(start, 3, nullptr, 0, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The services open files by path: an anonymous in-memory file has one.
  int fd = memfd_create("avi", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  FileHandle file;
  if (FileOpen(&file, path, OF_SHARE_DENY_WRITE) == AVIERR_OK) {
    FileInfo info;
    file.Info(&info);
    for (FourCC type : {FourCC{0}, streamtypeVIDEO, streamtypeAUDIO}) {
      for (long n = 0;; ++n) {
        StreamHandle stream;
        if (file.GetStream(&stream, type, n) != AVIERR_OK) break;
        if (type == 0) ReadStream(stream);
      }
    }
  }
  file.Release();
  close(fd);
  return 0;
}
