// An avi::Stream held in memory, for tests: samples with key flags, a format block, and ways
// to make reads or writes fail and to count what was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/avi/avi_stream.h"

namespace codectest {

class MemoryStream : public avi::Stream {
 public:
  struct Sample {
    std::vector<std::uint8_t> bytes;
    bool key = false;
  };

  avi::StreamInfo info;
  std::vector<std::uint8_t> format;
  std::vector<Sample> samples;
  long start = 0;

  // Counters and failures.
  int dataReads = 0;          // reads that copied data
  long failReadsFrom = -1;    // reads of this sample and later ones fail (AVIERR_FILEREAD)
  long failWritesFrom = -1;   // writes at this sample and later ones fail (AVIERR_FILEWRITE)
  int finishCalls = 0;
  bool* destroyed = nullptr;  // set to true by the destructor

  ~MemoryStream() override;

  avi::Status Info(avi::StreamInfo* out) const override;
  long Start() const override { return start; }
  long Length() const override { return static_cast<long>(samples.size()); }
  avi::Status ReadFormat(long position, void* buffer, long* size) const override;
  avi::Status Read(long first, long count, void* buffer, long bufferBytes, long* bytesRead,
                    long* samplesRead) override;
  avi::Status SetFormat(long position, const void* buffer, long size) override;
  avi::Status Write(long first, long count, const void* buffer, long bytes, std::uint32_t flags,
                     long* samplesWritten, long* bytesWritten) override;
  long PreviousKeyFrame(long position) const override;
  avi::Status Finish() override;

  // The samples' bytes one after the other.
  std::string AllBytes() const;
};

// The first video stream of an AVI file, read through the program's AVI reader into memory
// (stream header, format, samples with their key flags), for tests that change samples, count
// reads or make them fail.
std::shared_ptr<MemoryStream> LoadVideoStream(const std::string& path);

}  // namespace codectest
