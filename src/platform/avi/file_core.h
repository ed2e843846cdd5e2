// The open file behind a FileHandle and its streams: the lock, the layout read from the file,
// the writer, and every stream operation, serialised by one mutex.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avi/avi_layout.h"
#include "platform/avi/avi_types.h"
#include "platform/avi/avi_writer.h"
#include "platform/avi/locked_file.h"

namespace avi {

class FileCore {
 public:
  static Status Open(const std::string& path, unsigned mode, std::shared_ptr<FileCore>* core);
  // Over a file already open (kRead for reading; kCreate or kCreateNew for a new file).
  static Status Open(std::shared_ptr<LockedFile> file, bool writing, bool created, std::shared_ptr<FileCore>* core);
  ~FileCore();
  FileCore(const FileCore&) = delete;
  FileCore& operator=(const FileCore&) = delete;

  Status Info(FileInfo* info);
  Status FindStream(FourCC type, long index, int* number);
  Status CreateStream(const StreamInfo& info, int* number);

  Status StreamInfoOf(int n, StreamInfo* info);
  long Start(int n);
  long Length(int n);
  long DeclaredLength(int n);
  Status ReadFormat(int n, long position, void* format, long* size);
  Status Read(int n, long start, long samples, void* buffer, long bufferBytes, long* bytesRead, long* samplesRead);
  Status SetFormat(int n, long position, const void* format, long size);
  Status SetHandler(int n, FourCC handler);
  Status Write(int n, long start, long samples, const void* buffer, long bytes, std::uint32_t flags,
                long* samplesWritten, long* bytesWritten);
  long PreviousKeyFrame(int n, long position);
  Status PlanStream(const StreamInfo& info, const std::vector<PlannedChunk>& chunks);

  // Completes a file opened for writing (once; later calls return the first result).
  Status Complete();

 private:
  FileCore() = default;
  Status BeginWriting();
  Status RewriteWithRoom();
  Status CompleteLocked();
  bool Inside(const IndexEntry& e) const;
  // A read of `sample` that failed: the chunk lies past the file's end, or the system refused.
  Status CutOff(long sample) const;
  Status ReadFailed(long sample) const;

  std::mutex mutex_;
  std::string path_;
  bool writing_ = false;
  bool created_ = false;  // OF_CREATE: a new file
  std::shared_ptr<LockedFile> file_;  // shared with the file's other readers, if any
  std::unique_ptr<AviLayout> layout_;
  std::size_t firstNewStream_ = 0;  // streams from here on were created through this handle
  std::unique_ptr<AviWriter> writer_;
  std::shared_ptr<LockedFile> replaced_;  // the original, while the file is rewritten beside it
  Status beginFailure_ = AVIERR_OK;
  bool completed_ = false;
  Status completion_ = AVIERR_OK;
};

}  // namespace avi
