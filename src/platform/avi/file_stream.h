// A stream of an open AVI file, as the Stream interface presents it.
#pragma once

#include <memory>

#include "platform/avi/avi_file.h"
#include "platform/avi/avi_stream.h"
#include "platform/avi/file_core.h"

namespace avi {

// The stream holds a handle on its file until its own last handle lets go (Finish); after that
// it keeps only the file's memory, for a reader still inside a call on another thread.
class FileStream final : public Stream {
 public:
  FileStream(const FileHandle& file, int number) : file_(file), core_(file.object()), number_(number) {}

  Status Info(StreamInfo* info) const override { return core_->StreamInfoOf(number_, info); }
  long Start() const override { return core_->Start(number_); }
  long Length() const override { return core_->Length(number_); }
  long DeclaredLength() const override { return core_->DeclaredLength(number_); }
  Status ReadFormat(long position, void* format, long* size) const override {
    return core_->ReadFormat(number_, position, format, size);
  }
  Status Read(long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
               long* samplesRead) override {
    return core_->Read(number_, start, samples, buffer, bufferBytes, bytesRead, samplesRead);
  }
  Status SetFormat(long position, const void* format, long size) override {
    return core_->SetFormat(number_, position, format, size);
  }
  Status SetHandler(FourCC handler) override { return core_->SetHandler(number_, handler); }
  Status Write(long start, long samples, const void* buffer, long bytes, std::uint32_t flags, long* samplesWritten,
                long* bytesWritten) override {
    return core_->Write(number_, start, samples, buffer, bytes, flags, samplesWritten, bytesWritten);
  }
  long PreviousKeyFrame(long position) const override { return core_->PreviousKeyFrame(number_, position); }

  // Lets go of the stream's handle on its file: when that was the last one, the file is
  // completed now, so that the caller sees the result.
  Status Finish() override { return file_.Release(); }

 private:
  FileHandle file_;
  std::shared_ptr<FileCore> core_;
  int number_;
};

}  // namespace avi
