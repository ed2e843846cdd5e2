#include "platform/avi/avi_file.h"

#include "platform/avi/file_core.h"
#include "platform/avi/file_stream.h"
#include "platform/avi/locked_file.h"

namespace avi {

FileHandle& FileHandle::operator=(const FileHandle& other) {
  if (this != &other) {
    std::shared_ptr<FileCore> keep = other.core_;
    Release();
    core_ = std::move(keep);
  }
  return *this;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Release();
    core_ = std::move(other.core_);
  }
  return *this;
}

HRESULT FileHandle::Info(FileInfo* info) const {
  if (!core_) return AVIERR_BADHANDLE;
  return core_->Info(info);
}

HRESULT FileHandle::GetStream(StreamHandle* stream, FourCC type, long index) const {
  if (stream == nullptr) return AVIERR_BADPARAM;
  stream->Release();
  if (!core_) return AVIERR_BADHANDLE;
  int number = 0;
  HRESULT hr = core_->FindStream(type, index, &number);
  if (hr != AVIERR_OK) return hr;
  *stream = StreamHandle(std::make_shared<FileStream>(core_, number));
  return AVIERR_OK;
}

HRESULT FileHandle::CreateStream(StreamHandle* stream, const StreamInfo& info) {
  if (stream == nullptr) return AVIERR_BADPARAM;
  stream->Release();
  if (!core_) return AVIERR_BADHANDLE;
  int number = 0;
  HRESULT hr = core_->CreateStream(info, &number);
  if (hr != AVIERR_OK) return hr;
  *stream = StreamHandle(std::make_shared<FileStream>(core_, number));
  return AVIERR_OK;
}

HRESULT FileHandle::PlanStream(const StreamInfo& info, const std::vector<PlannedChunk>& chunks) {
  if (!core_) return AVIERR_BADHANDLE;
  return core_->PlanStream(info, chunks);
}

HRESULT FileHandle::Release() {
  if (!core_) return AVIERR_OK;
  HRESULT hr = AVIERR_OK;
  if (core_.use_count() == 1) hr = core_->Complete();
  core_.reset();
  return hr;
}

HRESULT FileOpen(FileHandle* file, const std::string& path, unsigned mode) {
  if (file == nullptr) return AVIERR_BADPARAM;
  file->Release();
  return FileCore::Open(path, mode, &file->core_);
}

HRESULT DeleteFile(const std::string& path) { return DeleteLockedFile(path); }

}  // namespace avi
