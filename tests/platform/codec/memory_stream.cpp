#include "memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/avi/avi_file.h"

namespace codectest {

// Keeps an avi stream in memory as a header, a format blob and a vector of samples, so codec tests
// can run without a file. Sample positions count from start, so each access subtracts it to get a
// vector index. LoadVideoStream fills such a stream from a real AVI. Tests can make reads or
// writes fail from a chosen position, and can observe data reads, Finish calls and, through the
// destroyed flag, the end of the object's life.
MemoryStream::~MemoryStream() {
  if (destroyed) *destroyed = true;
}

avi::Status MemoryStream::Info(avi::StreamInfo* out) const {
  *out = info;
  // Start and length come from the live fields, so they stay right after Write has grown the
  // stream, whatever the stored header says.
  out->dwStart = static_cast<std::uint32_t>(start);
  out->dwLength = static_cast<std::uint32_t>(samples.size());
  return avi::AVIERR_OK;
}

avi::Status MemoryStream::ReadFormat(long, void* buffer, long* size) const {
  if (format.empty()) return avi::AVIERR_NODATA;
  if (!buffer) {
    *size = static_cast<long>(format.size());
    return avi::AVIERR_OK;
  }
  // A short buffer gets a truncated format and still AVIERR_OK; *size reports the bytes copied.
  long n = std::min<long>(*size, static_cast<long>(format.size()));
  std::memcpy(buffer, format.data(), static_cast<size_t>(n));
  *size = n;
  return avi::AVIERR_OK;
}

avi::Status MemoryStream::Read(long first, long count, void* buffer, long bufferBytes, long* bytesRead,
                                long* samplesRead) {
  const long index = first - start;
  if (index < 0 || index >= static_cast<long>(samples.size()) || (count != 1 && count != avi::AVISTREAMREAD_CONVENIENT))
    return avi::AVIERR_BADPARAM;
  // Checked after the range test, so a position outside the stream gives AVIERR_BADPARAM even when
  // failures are switched on.
  if (failReadsFrom >= 0 && first >= failReadsFrom) return avi::AVIERR_FILEREAD;
  const auto& bytes = samples[static_cast<size_t>(index)].bytes;
  if (buffer) {
    if (bufferBytes < static_cast<long>(bytes.size())) return avi::AVIERR_BUFFERTOOSMALL;
    std::memcpy(buffer, bytes.data(), bytes.size());
    // Size queries with a null buffer aren't counted.
    ++dataReads;
  }
  if (bytesRead) *bytesRead = static_cast<long>(bytes.size());
  if (samplesRead) *samplesRead = 1;
  return avi::AVIERR_OK;
}

avi::Status MemoryStream::SetFormat(long, const void* buffer, long size) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  format.assign(p, p + size);
  return avi::AVIERR_OK;
}

avi::Status MemoryStream::Write(long first, long count, const void* buffer, long bytes, std::uint32_t flags,
                                 long* samplesWritten, long* bytesWritten) {
  if (failWritesFrom >= 0 && first >= failWritesFrom) return avi::AVIERR_FILEWRITE;
  const long index = first - start;
  if (index < static_cast<long>(samples.size())) return avi::AVIERR_BADPARAM;  // in order only
  // With start 10 and two samples held, writing position 14 gives index 4: resize adds empty
  // samples for 12 and 13, and the new one lands at 14.
  samples.resize(static_cast<size_t>(index));                                   // dropped frames for a gap
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  samples.push_back(Sample{std::vector<std::uint8_t>(p, p + bytes), (flags & avi::AVIIF_KEYFRAME) != 0});
  if (samplesWritten) *samplesWritten = count;
  if (bytesWritten) *bytesWritten = bytes;
  return avi::AVIERR_OK;
}

long MemoryStream::PreviousKeyFrame(long position) const {
  // Positions past the end are clamped to the last sample; those before start skip the loop and
  // give -1.
  for (long i = std::min<long>(position - start, static_cast<long>(samples.size()) - 1); i >= 0; --i)
    if (samples[static_cast<size_t>(i)].key) return i + start;
  return -1;
}

avi::Status MemoryStream::Finish() {
  ++finishCalls;
  return avi::AVIERR_OK;
}

std::string MemoryStream::AllBytes() const {
  std::string all;
  for (const auto& s : samples) all.append(s.bytes.begin(), s.bytes.end());
  return all;
}

std::shared_ptr<MemoryStream> LoadVideoStream(const std::string& path) {
  auto copy = std::make_shared<MemoryStream>();
  avi::FileHandle file;
  avi::StreamHandle stream;
  EXPECT_EQ(avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK) << path;
  if (!file || file.GetStream(&stream, avi::streamtypeVIDEO, 0) != avi::AVIERR_OK) {
    ADD_FAILURE() << path << " has no video stream";
    return copy;
  }
  EXPECT_EQ(stream->Info(&copy->info), avi::AVIERR_OK);
  copy->start = stream->Start();
  long size = 0;
  EXPECT_EQ(stream->ReadFormat(copy->start, nullptr, &size), avi::AVIERR_OK);
  copy->format.resize(static_cast<size_t>(size));
  EXPECT_EQ(stream->ReadFormat(copy->start, copy->format.data(), &size), avi::AVIERR_OK);
  for (long s = copy->start; s < copy->start + stream->Length(); ++s) {
    long bytes = 0;
    EXPECT_EQ(stream->Read(s, 1, nullptr, 0, &bytes, nullptr), avi::AVIERR_OK);
    MemoryStream::Sample sample;
    sample.bytes.resize(static_cast<size_t>(bytes));
    // An empty vector's data() may be null, which Read would take for a size query.
    if (bytes > 0) {
      EXPECT_EQ(stream->Read(s, 1, sample.bytes.data(), bytes, nullptr, nullptr), avi::AVIERR_OK);
    }
    // A frame is a key frame exactly when the backward search from it stops at itself.
    sample.key = stream->PreviousKeyFrame(s) == s;
    copy->samples.push_back(std::move(sample));
  }
  return copy;
}

}  // namespace codectest
