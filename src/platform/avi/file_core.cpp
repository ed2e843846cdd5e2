#include "platform/avi/file_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/avi/avi_reader.h"
#include "platform/avi/riff_ids.h"

namespace avi {
namespace {

constexpr std::uint32_t AVIFILECAPS_CANREAD = 0x1;
constexpr std::uint32_t AVIFILECAPS_CANWRITE = 0x2;

void SetOut(long* p, long v) {
  if (p != nullptr) *p = v;
}

}  // namespace

HRESULT FileCore::Open(const std::string& path, unsigned mode, std::shared_ptr<FileCore>* core) {
  core->reset();
  if ((mode & ~(OF_WRITE | OF_SHARE_DENY_WRITE | OF_CREATE)) != 0) return AVIERR_BADFLAGS;
  if ((mode & OF_CREATE) && !(mode & OF_WRITE)) return AVIERR_BADFLAGS;
  std::shared_ptr<FileCore> c(new FileCore());
  c->path_ = path;
  c->writing_ = (mode & OF_WRITE) != 0;
  c->created_ = (mode & OF_CREATE) != 0;
  c->layout_ = std::make_unique<AviLayout>();
  LockedFile::Access access = c->created_   ? LockedFile::Access::kCreate
                              : c->writing_ ? LockedFile::Access::kWrite
                                            : LockedFile::Access::kRead;
  HRESULT hr = LockedFile::Open(path, access, &c->file_);
  if (hr != AVIERR_OK) return hr;
  if (!c->created_) {
    hr = ReadAvi(*c->file_, c->layout_.get());
    if (hr != AVIERR_OK) {
      c->completed_ = true;
      return hr;
    }
    c->firstNewStream_ = c->layout_->streams.size();
  }
  *core = std::move(c);
  return AVIERR_OK;
}

FileCore::~FileCore() { Complete(); }

HRESULT FileCore::Info(FileInfo* info) {
  if (info == nullptr) return AVIERR_BADPARAM;
  std::lock_guard lock(mutex_);
  const MainHeader& m = layout_->main;
  *info = FileInfo();
  info->dwMaxBytesPerSec = m.maxBytesPerSec;
  info->dwFlags = m.flags;
  info->dwCaps = AVIFILECAPS_CANREAD | (writing_ ? AVIFILECAPS_CANWRITE : 0);
  info->dwStreams = static_cast<std::uint32_t>(layout_->streams.size());
  info->dwSuggestedBufferSize = m.suggestedBufferSize;
  info->dwWidth = m.width;
  info->dwHeight = m.height;
  info->dwScale = m.microSecPerFrame;
  info->dwRate = 1000000;
  info->dwLength = m.totalFrames;
  std::strcpy(info->szFileType, "AVI");
  for (const auto& s : layout_->streams) {
    if (!s.IsVideo()) continue;
    // Writers that leave the main header's frame size at 0 still describe their frames.
    std::uint32_t w = 0, h = 0;
    if ((info->dwWidth == 0 || info->dwHeight == 0) && s.FrameSize(&w, &h)) {
      if (info->dwWidth == 0) info->dwWidth = w;
      if (info->dwHeight == 0) info->dwHeight = h;
    }
    info->dwLength = static_cast<std::uint32_t>(std::min<std::int64_t>(s.index.Samples(), UINT32_MAX));
    break;
  }
  return AVIERR_OK;
}

HRESULT FileCore::FindStream(FourCC type, long index, int* number) {
  std::lock_guard lock(mutex_);
  if (index < 0) return AVIERR_NODATA;
  for (std::size_t i = 0; i < layout_->streams.size(); ++i) {
    if (type != 0 && layout_->streams[i].info.fccType != type) continue;
    if (index-- == 0) {
      *number = static_cast<int>(i);
      return AVIERR_OK;
    }
  }
  return AVIERR_NODATA;
}

HRESULT FileCore::CreateStream(const StreamInfo& info, int* number) {
  std::lock_guard lock(mutex_);
  if (!writing_ || completed_) return AVIERR_READONLY;
  (void)info;
  (void)number;
  return AVIERR_UNSUPPORTED;  // not written yet: the writer follows
}

HRESULT FileCore::StreamInfoOf(int n, StreamInfo* info) {
  if (info == nullptr) return AVIERR_BADPARAM;
  std::lock_guard lock(mutex_);
  const StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  *info = s.info;
  info->dwLength = static_cast<std::uint32_t>(std::min<std::int64_t>(s.index.Samples(), UINT32_MAX));
  // A buffer of the suggested size must hold every chunk, whatever the file claims.
  info->dwSuggestedBufferSize = std::max(static_cast<std::size_t>(n) < firstNewStream_ ? s.info.dwSuggestedBufferSize : 0,
                                         s.index.LargestChunk());
  return AVIERR_OK;
}

long FileCore::Start(int n) {
  std::lock_guard lock(mutex_);
  return static_cast<long>(layout_->streams[static_cast<std::size_t>(n)].info.dwStart);
}

long FileCore::Length(int n) {
  std::lock_guard lock(mutex_);
  return static_cast<long>(layout_->streams[static_cast<std::size_t>(n)].index.Samples());
}

HRESULT FileCore::ReadFormat(int n, void* format, long* size) {
  if (size == nullptr) return AVIERR_BADPARAM;
  std::lock_guard lock(mutex_);
  const StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  if (s.format.empty()) {
    *size = 0;
    return AVIERR_NODATA;
  }
  long available = static_cast<long>(s.format.size());
  if (format == nullptr) {
    *size = available;
    return AVIERR_OK;
  }
  if (*size < 0) return AVIERR_BADPARAM;
  long copied = std::min(*size, available);
  std::memcpy(format, s.format.data(), static_cast<std::size_t>(copied));
  *size = copied;
  return AVIERR_OK;
}

bool FileCore::Inside(const IndexEntry& e) const {
  return e.offset <= layout_->fileSize && e.size <= layout_->fileSize - e.offset;
}

HRESULT FileCore::Read(int n, long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
                       long* samplesRead) {
  SetOut(bytesRead, 0);
  SetOut(samplesRead, 0);
  if ((samples < 0 && samples != AVISTREAMREAD_CONVENIENT) || (buffer != nullptr && bufferBytes < 0))
    return AVIERR_BADPARAM;
  std::lock_guard lock(mutex_);
  const StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  const SampleIndex& index = s.index;
  std::int64_t first = static_cast<std::int64_t>(start) - s.info.dwStart;
  if (first < 0 || first >= index.Samples()) return AVIERR_NODATA;
  if (samples == 0) return AVIERR_OK;

  std::int64_t chunk = index.ChunkOf(first);
  const IndexEntry& e = index.At(static_cast<std::size_t>(chunk));
  const std::uint64_t bytesPerSample = index.bytesPerSample();
  if (bytesPerSample == 0) {
    // One chunk is one sample (a frame; a zero-length one is a dropped frame).
    if (!Inside(e)) return AVIERR_FILEREAD;
    SetOut(bytesRead, static_cast<long>(e.size));
    SetOut(samplesRead, 1);
    if (buffer == nullptr) return AVIERR_OK;
    if (static_cast<std::uint64_t>(bufferBytes) < e.size) return AVIERR_BUFFERTOOSMALL;
    return file_->ReadAt(e.offset, buffer, e.size) ? AVIERR_OK : AVIERR_FILEREAD;
  }

  std::int64_t count = samples == AVISTREAMREAD_CONVENIENT
                           ? index.FirstSampleOf(static_cast<std::size_t>(chunk)) +
                                 index.SamplesIn(static_cast<std::size_t>(chunk)) - first
                           : std::min<std::int64_t>(samples, index.Samples() - first);
  const std::uint64_t total = static_cast<std::uint64_t>(count) * bytesPerSample;
  if (buffer != nullptr && static_cast<std::uint64_t>(bufferBytes) < total) {
    SetOut(bytesRead, static_cast<long>(total));
    SetOut(samplesRead, static_cast<long>(count));
    return AVIERR_BUFFERTOOSMALL;
  }
  // The samples may span several chunks; each must lie inside the file.
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t at = first; at < first + count;) {
    std::size_t c = static_cast<std::size_t>(index.ChunkOf(at));
    const IndexEntry& part = index.At(c);
    std::int64_t within = at - index.FirstSampleOf(c);
    std::int64_t take = std::min(index.SamplesIn(c) - within, first + count - at);
    IndexEntry piece{part.offset + static_cast<std::uint64_t>(within) * bytesPerSample,
                     static_cast<std::uint32_t>(static_cast<std::uint64_t>(take) * bytesPerSample), false};
    if (part.offset > UINT64_MAX - part.size || !Inside(part) || !Inside(piece)) return AVIERR_FILEREAD;
    if (out != nullptr) {
      if (!file_->ReadAt(piece.offset, out, piece.size)) return AVIERR_FILEREAD;
      out += piece.size;
    }
    at += take;
  }
  SetOut(bytesRead, static_cast<long>(total));
  SetOut(samplesRead, static_cast<long>(count));
  return AVIERR_OK;
}

HRESULT FileCore::SetFormat(int /*n*/, long /*position*/, const void* /*format*/, long /*size*/) {
  std::lock_guard lock(mutex_);
  return writing_ ? AVIERR_UNSUPPORTED : AVIERR_READONLY;
}

HRESULT FileCore::Write(int /*n*/, long /*start*/, long /*samples*/, const void* /*buffer*/, long /*bytes*/,
                        std::uint32_t /*flags*/, long* samplesWritten, long* bytesWritten) {
  SetOut(samplesWritten, 0);
  SetOut(bytesWritten, 0);
  std::lock_guard lock(mutex_);
  return writing_ ? AVIERR_UNSUPPORTED : AVIERR_READONLY;
}

long FileCore::PreviousKeyFrame(int n, long position) {
  std::lock_guard lock(mutex_);
  const StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  std::int64_t at = static_cast<std::int64_t>(position) - s.info.dwStart;
  std::int64_t length = s.index.Samples();
  if (at < 0 || length == 0) return -1;
  if (!s.IsVideo()) return static_cast<long>(s.info.dwStart + std::min(at, length - 1));
  std::int64_t key = s.index.KeySampleAtOrBefore(at);
  return key < 0 ? -1 : static_cast<long>(s.info.dwStart + key);
}

HRESULT FileCore::Complete() {
  std::lock_guard lock(mutex_);
  if (!completed_) {
    completed_ = true;
    completion_ = CompleteLocked();
  }
  return completion_;
}

HRESULT FileCore::CompleteLocked() {
  // Nothing is written yet: a created file stays empty.
  return AVIERR_OK;
}

}  // namespace avi
