/*
 * Implements the file handle as a thin layer over a shared FileCore, which does the actual work.
 * Calls on an empty handle return AVIERR_BADHANDLE, and a null result pointer is refused before
 * that. Streams are made in two steps: the core supplies a stream number, then a FileStream is
 * built from this handle and that number.
 */
#include "platform/avi/avi_file.h"

#include "platform/avi/file_core.h"
#include "platform/avi/file_stream.h"
#include "platform/avi/locked_file.h"

namespace avi {

Status CompleteFile(FileCore& core) { return core.Complete(); }

Status FileHandle::Info(FileInfo* info) const {
  if (!object()) return AVIERR_BADHANDLE;
  return object()->Info(info);
}

Status FileHandle::GetStream(StreamHandle* stream, FourCC type, long index) const {
  if (stream == nullptr) return AVIERR_BADPARAM;
  // Released before the handle is checked, so a failed call leaves the caller with an empty stream
  // and not the previous one.
  stream->Release();
  if (!object()) return AVIERR_BADHANDLE;
  int number = 0;
  TRY(object()->FindStream(type, index, &number));
  *stream = StreamHandle(std::make_shared<FileStream>(*this, number));
  return AVIERR_OK;
}

Status FileHandle::CreateStream(StreamHandle* stream, const StreamInfo& info) {
  if (stream == nullptr) return AVIERR_BADPARAM;
  stream->Release();
  if (!object()) return AVIERR_BADHANDLE;
  // The core picks the number of the new stream; the FileStream built below refers to it by that
  // number.
  int number = 0;
  TRY(object()->CreateStream(info, &number));
  *stream = StreamHandle(std::make_shared<FileStream>(*this, number));
  return AVIERR_OK;
}

Status FileHandle::PlanStream(const StreamInfo& info, const std::vector<PlannedChunk>& chunks) {
  if (!object()) return AVIERR_BADHANDLE;
  return object()->PlanStream(info, chunks);
}

Status FileOpen(FileHandle* file, const std::string& path, unsigned mode) {
  if (file == nullptr) return AVIERR_BADPARAM;
  file->Release();
  std::shared_ptr<FileCore> core;
  // Opened into a local pointer, so the caller's handle is filled only on AVIERR_OK. With another
  // status it stays empty, and the status is returned unchanged.
  Status hr = FileCore::Open(path, mode, &core);
  if (hr == AVIERR_OK) *file = FileHandle(std::move(core));
  return hr;
}

Status DeleteFile(const std::string& path) { return DeleteLockedFile(path); }

bool FileInUse(const std::string& path) { return LockedFileInUse(path); }

}  // namespace avi
