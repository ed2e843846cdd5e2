#include "platform/avi/file_core.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/avi/avi_reader.h"
#include "platform/avi/riff_ids.h"

namespace avi {
namespace {

// Larger formats are no BITMAPINFOHEADER or WAVEFORMATEX with extradata we could write.
constexpr long kMaxFormatBytes = 1024 * 1024;
// Writing a frame far beyond the end fills the gap with dropped frames; a gap this large is a
// caller's mistake, not a video.
constexpr long kMaxFrameGap = 1 << 20;

constexpr std::uint32_t AVIFILECAPS_CANREAD = 0x1;
constexpr std::uint32_t AVIFILECAPS_CANWRITE = 0x2;

void SetOut(long* p, long v) {
  if (p != nullptr) *p = v;
}

}  // namespace

Status FileCore::Open(const std::string& path, unsigned mode, std::shared_ptr<FileCore>* core) {
  core->reset();
  if ((mode & ~(OF_WRITE | OF_SHARE_DENY_WRITE | OF_CREATE | OF_CREATE_NEW)) != 0) return AVIERR_BADFLAGS;
  if ((mode & (OF_CREATE | OF_CREATE_NEW)) && !(mode & OF_WRITE)) return AVIERR_BADFLAGS;
  std::shared_ptr<FileCore> c(new FileCore());
  c->path_ = path;
  c->writing_ = (mode & OF_WRITE) != 0;
  c->created_ = (mode & (OF_CREATE | OF_CREATE_NEW)) != 0;
  c->layout_ = std::make_unique<AviLayout>();
  LockedFile::Access access = (mode & OF_CREATE_NEW) ? LockedFile::Access::kCreateNew
                              : c->created_           ? LockedFile::Access::kCreate
                              : c->writing_ ? LockedFile::Access::kWrite
                                            : LockedFile::Access::kRead;
  Status hr = LockedFile::Open(path, access, &c->file_);
  if (hr != AVIERR_OK) {
    c->completed_ = true;  // nothing of ours to complete: the file belongs to someone else
    return hr;
  }
  if (c->created_) {
    c->writer_ = AviWriter::ForNewFile(c->file_.get(), c->layout_.get());
  } else {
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

Status FileCore::Info(FileInfo* info) {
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
    // The pictures are the size the stream's format gives them, which is what a decoder
    // delivers: where the main header says otherwise (a forged or careless one) the format
    // wins. Writers that leave the main header's frame size at 0 still describe their frames.
    std::uint32_t w = 0, h = 0;
    if (s.FormatSize(&w, &h)) {
      info->dwWidth = w;
      info->dwHeight = h;
    } else if ((info->dwWidth == 0 || info->dwHeight == 0) && s.FrameSize(&w, &h)) {
      if (info->dwWidth == 0) info->dwWidth = w;
      if (info->dwHeight == 0) info->dwHeight = h;
    }
    info->dwLength = static_cast<std::uint32_t>(std::min<std::int64_t>(s.index.Samples(), UINT32_MAX));
    break;
  }
  return AVIERR_OK;
}

Status FileCore::FindStream(FourCC type, long index, int* number) {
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

Status FileCore::CreateStream(const StreamInfo& info, int* number) {
  std::lock_guard lock(mutex_);
  if (!writing_ || completed_) return AVIERR_READONLY;
  if (layout_->streams.size() >= riff::kMaxStreams) return AVIERR_UNSUPPORTED;
  StreamRecord s;
  s.info = info;
  s.info.dwLength = 0;
  s.info.dwSuggestedBufferSize = 0;
  s.chunkId = riff::DataChunkId(static_cast<int>(layout_->streams.size()), info.fccType);
  s.ResetIndex();
  layout_->streams.push_back(std::move(s));
  if (writer_ && !writer_->HeaderFits()) {
    layout_->streams.pop_back();
    return AVIERR_UNSUPPORTED;
  }
  *number = static_cast<int>(layout_->streams.size() - 1);
  return AVIERR_OK;
}

Status FileCore::StreamInfoOf(int n, StreamInfo* info) {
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

long FileCore::DeclaredLength(int n) {
  std::lock_guard lock(mutex_);
  const StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  return static_cast<long>(std::max<std::int64_t>(s.info.dwLength, s.index.Samples()));
}

long FileCore::Length(int n) {
  std::lock_guard lock(mutex_);
  return static_cast<long>(layout_->streams[static_cast<std::size_t>(n)].index.Samples());
}

Status FileCore::ReadFormat(int n, long position, void* format, long* size) {
  if (size == nullptr) return AVIERR_BADPARAM;
  std::lock_guard lock(mutex_);
  const StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  if (s.format.empty()) {
    *size = 0;
    return AVIERR_NODATA;
  }
  // A palettised stream's colour table as its palette changes left it at that frame.
  const std::vector<std::uint8_t> at =
      s.paletteChanges.FormatAt(*file_, s.format, static_cast<std::int64_t>(position) - s.info.dwStart);
  long available = static_cast<long>(at.size());
  if (format == nullptr) {
    *size = available;
    return AVIERR_OK;
  }
  if (*size < 0) return AVIERR_BADPARAM;
  long copied = std::min(*size, available);
  std::memcpy(format, at.data(), static_cast<std::size_t>(copied));
  *size = copied;
  return AVIERR_OK;
}

Status FileCore::CutOff(long sample) const {
  // A read error to every caller; the cause tells those who care that the file ends here.
  return Error(AVIERR_CUTOFF, "the file is cut off before sample " + std::to_string(sample) + " ends").As(AVIERR_FILEREAD);
}

Status FileCore::ReadFailed(long sample) const {
  if (errno == 0) return CutOff(sample);
  return Error::FromErrno(AVIERR_FILEREAD, errno, "cannot read sample " + std::to_string(sample));
}

bool FileCore::Inside(const IndexEntry& e) const {
  return e.offset <= layout_->fileSize && e.size <= layout_->fileSize - e.offset;
}

Status FileCore::Read(int n, long start, long samples, void* buffer, long bufferBytes, long* bytesRead,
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
    if (!Inside(e)) return CutOff(start);
    SetOut(bytesRead, static_cast<long>(e.size));
    SetOut(samplesRead, 1);
    if (buffer == nullptr) return AVIERR_OK;
    if (static_cast<std::uint64_t>(bufferBytes) < e.size) return AVIERR_BUFFERTOOSMALL;
    return file_->ReadAt(e.offset, buffer, e.size) ? Status() : ReadFailed(start);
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
    if (part.offset > UINT64_MAX - part.size || !Inside(part) || !Inside(piece)) return CutOff(at + s.info.dwStart);
    if (out != nullptr) {
      if (!file_->ReadAt(piece.offset, out, piece.size)) return ReadFailed(at + s.info.dwStart);
      out += piece.size;
    }
    at += take;
  }
  SetOut(bytesRead, static_cast<long>(total));
  SetOut(samplesRead, static_cast<long>(count));
  return AVIERR_OK;
}

Status FileCore::SetFormat(int n, long /*position*/, const void* format, long size) {
  if (format == nullptr || size <= 0) return AVIERR_BADPARAM;
  if (size > kMaxFormatBytes) return AVIERR_BADSIZE;
  std::lock_guard lock(mutex_);
  if (!writing_ || completed_ || static_cast<std::size_t>(n) < firstNewStream_) return AVIERR_READONLY;
  StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  const auto* bytes = static_cast<const std::uint8_t*>(format);
  std::vector<std::uint8_t> wanted(bytes, bytes + size);
  if (s.index.Count() > 0) return wanted == s.format ? AVIERR_OK : AVIERR_UNSUPPORTED;
  std::swap(s.format, wanted);
  bool wasSet = s.formatSet;
  s.formatSet = true;
  if (writer_ && !writer_->HeaderFits()) {
    std::swap(s.format, wanted);
    s.formatSet = wasSet;
    return AVIERR_UNSUPPORTED;
  }
  return AVIERR_OK;
}

Status FileCore::SetHandler(int n, FourCC handler) {
  std::lock_guard lock(mutex_);
  if (!writing_ || completed_ || static_cast<std::size_t>(n) < firstNewStream_) return AVIERR_READONLY;
  StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
  if (s.index.Count() > 0) return AVIERR_UNSUPPORTED;
  s.info.fccHandler = handler;
  return AVIERR_OK;
}

Status FileCore::Write(int n, long start, long samples, const void* buffer, long bytes, std::uint32_t flags,
                        long* samplesWritten, long* bytesWritten) {
  SetOut(samplesWritten, 0);
  SetOut(bytesWritten, 0);
  if (bytes < 0 || samples < 0 || (buffer == nullptr && bytes > 0)) return AVIERR_BADPARAM;
  std::lock_guard lock(mutex_);
  if (!writing_ || completed_ || static_cast<std::size_t>(n) < firstNewStream_) return AVIERR_READONLY;
  std::uint32_t bytesPerSample = 0;
  std::int64_t gap = 0;
  {
    const StreamRecord& s = layout_->streams[static_cast<std::size_t>(n)];
    if (!s.formatSet) return AVIERR_BADFORMAT;  // a stream without a format is no stream a reader can use
    std::int64_t end = std::int64_t{s.info.dwStart} + s.index.Samples();
    gap = static_cast<std::int64_t>(start) - end;
    // Samples are written in order; only video can skip ahead, as dropped frames.
    if (gap < 0 || (gap > 0 && !s.IsVideo()) || gap > kMaxFrameGap ||
        start - std::int64_t{s.info.dwStart} >= UINT32_MAX)
      return AVIERR_BADPARAM;
    bytesPerSample = s.index.bytesPerSample();
  }
  if (static_cast<std::uint64_t>(bytes) > AviWriter::MaxChunkBytes()) return AVIERR_BADSIZE;
  // Beginning may move the file's contents into a new layout: no stream reference survives it.
  TRY(BeginWriting());
  for (std::int64_t i = 0; i < gap; ++i) TRY(writer_->WriteChunk(n, nullptr, 0, false));
  TRY(writer_->WriteChunk(n, buffer, static_cast<std::uint32_t>(bytes), (flags & AVIIF_KEYFRAME) != 0));
  SetOut(samplesWritten, bytesPerSample == 0 ? 1 : bytes / static_cast<long>(bytesPerSample));
  SetOut(bytesWritten, bytes);
  return AVIERR_OK;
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

Status FileCore::PlanStream(const StreamInfo& info, const std::vector<PlannedChunk>& chunks) {
  std::lock_guard lock(mutex_);
  if (!writing_ || completed_) return AVIERR_READONLY;
  if (!created_ || !writer_) return AVIERR_UNSUPPORTED;
  return writer_->PlanStream(info, chunks);
}

Status FileCore::BeginWriting() {
  if (writer_) return AVIERR_OK;
  // A failed rewrite (a full disk) is not tried again for every later write.
  if (beginFailure_ != AVIERR_OK) return beginFailure_;
  // A file we wrote keeps room in its header for one more stream; its data stays where it is.
  if (layout_->appendable && AviWriter::HeaderFitsExisting(*layout_)) {
    writer_ = AviWriter::ForExistingFile(file_.get(), layout_.get());
    if (writer_) return AVIERR_OK;
  }
  beginFailure_ = RewriteWithRoom();
  return beginFailure_;
}

// Files without that room (made by other writers) are copied, chunk by chunk, into a new file
// beside them with a header that has room; it replaces the original on completion.
Status FileCore::RewriteWithRoom() {
  std::unique_ptr<LockedFile> temp;
  Status hr = LockedFile::CreateBeside(path_, &temp);
  if (hr != AVIERR_OK) return hr.error().As(AVIERR_FILEWRITE);
  auto fresh = std::make_unique<AviLayout>();
  fresh->main = layout_->main;
  fresh->keptHeaderChunks = layout_->keptHeaderChunks;
  fresh->keptChunks = layout_->keptChunks;
  for (std::size_t i = 0; i < layout_->streams.size(); ++i) {
    StreamRecord s = layout_->streams[i];
    s.ResetIndex();
    s.superIndex.clear();
    s.chunkId = riff::DataChunkId(static_cast<int>(i), s.info.fccType);
    // The writer records the palette changes it copies; the header says that they are there.
    s.paletteChanges.Clear();
    if (!layout_->streams[i].paletteChanges.empty()) s.info.dwFlags |= riff::AVISF_VIDEO_PALCHANGES;
    fresh->streams.push_back(std::move(s));
  }
  auto writer = AviWriter::ForNewFile(temp.get(), fresh.get());

  // The chunks in the order they lie in the file keep the original's interleaving, and each
  // palette change stays before the frame it was before.
  std::vector<std::tuple<std::uint64_t, std::size_t, std::size_t, bool>> order;
  for (std::size_t s = 0; s < firstNewStream_; ++s) {
    for (std::size_t i = 0; i < layout_->streams[s].index.Count(); ++i)
      order.emplace_back(layout_->streams[s].index.At(i).offset, s, i, false);
    const std::vector<PaletteChange>& changes = layout_->streams[s].paletteChanges.changes();
    for (std::size_t i = 0; i < changes.size(); ++i) order.emplace_back(changes[i].offset, s, i, true);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::uint8_t> data;
  for (const auto& [offset, s, i, paletteChange] : order) {
    if (paletteChange) {
      // One that cannot be read is left out: it holds no sample.
      const PaletteChange& c = layout_->streams[s].paletteChanges.changes()[i];
      if (!Inside({c.offset, c.size, false}) || c.size > AviWriter::MaxChunkBytes()) continue;
      data.resize(c.size);
      if (!file_->ReadAt(c.offset, data.data(), c.size)) continue;
      hr = writer->WritePaletteChange(static_cast<int>(s), data.data(), c.size);
    } else {
      const IndexEntry& e = layout_->streams[s].index.At(i);
      // A chunk that cannot be read stays in its place as an empty one, so that the samples
      // after it keep their numbers.
      std::uint32_t size = 0;
      if (Inside(e) && e.size <= AviWriter::MaxChunkBytes()) {
        data.resize(e.size);
        if (file_->ReadAt(e.offset, data.data(), e.size)) size = e.size;
      }
      hr = writer->WriteChunk(static_cast<int>(s), data.data(), size, e.key);
    }
    if (hr != AVIERR_OK) {
      temp->Remove();
      return hr.error().As(AVIERR_FILEWRITE);
    }
  }
  replaced_ = std::move(file_);
  file_ = std::move(temp);
  layout_ = std::move(fresh);
  writer_ = std::move(writer);
  return AVIERR_OK;
}

Status FileCore::Complete() {
  std::lock_guard lock(mutex_);
  if (!completed_) {
    completed_ = true;
    completion_ = CompleteLocked();
  }
  return completion_;
}

Status FileCore::CompleteLocked() {
  if (!writing_ || !file_) return AVIERR_OK;
  // Opened for writing but given no stream: the file stays exactly as it was.
  if (!created_ && layout_->streams.size() == firstNewStream_ && !writer_) return AVIERR_OK;
  Status hr = BeginWriting();
  // Only a file that replaces another is synced: what is at stake then is the original's
  // content. A new file is as safe as its source, which is still there.
  if (hr == AVIERR_OK) hr = writer_->Complete(/*sync=*/replaced_ != nullptr);
  if (replaced_) {
    if (hr == AVIERR_OK && !file_->RenameOver(path_))
      hr = Error::FromErrno(AVIERR_FILEWRITE, errno, "the rewritten file cannot replace the original");
    if (hr != AVIERR_OK) file_->Remove();
    replaced_->Close();
  }
  if (!file_->Close() && hr == AVIERR_OK) hr = Error::FromErrno(AVIERR_FILEWRITE, errno);
  return hr;
}

}  // namespace avi
