#include "platform/avi/avi_writer.h"

#include <algorithm>
#include <atomic>

#include "platform/avi/byte_order.h"
#include "platform/avi/header_builder.h"
#include "platform/avi/legacy_index.h"
#include "platform/avi/opendml_index.h"
#include "platform/avi/riff_ids.h"

namespace avi {
namespace {

std::atomic<std::uint64_t> g_maxRiffBytes{0};

std::uint64_t MaxRiffBytes() {
  std::uint64_t limit = g_maxRiffBytes.load();
  return limit != 0 ? limit : riff::kMaxRiffBytes;
}

// Room left in the header of every file we write, so that a stream (its header, a format of a
// few kilobytes and its super index) can be added later without moving the data.
constexpr std::uint64_t kRoomForLaterStreams = 12 * 1024;

std::vector<std::uint8_t> ListStart(FourCC riffOrList, FourCC type) {
  ByteBuilder b;
  b.U32(riffOrList);
  b.U32(0);  // patched when the list is closed
  b.U32(type);
  return std::move(b.bytes());
}

}  // namespace

void AviWriter::SetMaxRiffBytesForTesting(std::uint64_t bytes) { g_maxRiffBytes = bytes; }

std::unique_ptr<AviWriter> AviWriter::ForNewFile(LockedFile* file, AviLayout* layout) {
  std::unique_ptr<AviWriter> w(new AviWriter(file, layout));
  layout->riffs.clear();
  layout->hdrlOffset = 12;
  layout->fileSize = 0;
  return w;
}

bool AviWriter::HeaderFitsExisting(const AviLayout& layout) {
  return !FillRegion(BuildHeader(layout, true), layout.HeaderRegionSize()).empty();
}

std::unique_ptr<AviWriter> AviWriter::ForExistingFile(LockedFile* file, AviLayout* layout) {
  if (!layout->appendable || layout->riffs.empty()) return nullptr;
  std::unique_ptr<AviWriter> w(new AviWriter(file, layout));
  w->existing_ = true;
  Original& o = w->original_;
  o.size = layout->fileSize;
  o.header.resize(layout->HeaderRegionSize());
  bool ok = file->ReadAt(layout->hdrlOffset, o.header.data(), o.header.size());
  const RiffPart& last = layout->riffs.back();
  if (layout->riffs.size() == 1) {
    o.singleRiff = true;
    o.tailOffset = last.moviEnd;
    o.tail.resize(o.size - last.moviEnd);
    ok = ok && file->ReadAt(o.tailOffset, o.tail.data(), o.tail.size()) &&
         file->ReadAt(last.offset + 4, o.riffSize, 4) && file->ReadAt(last.moviOffset + 4, o.moviSize, 4);
    // New chunks continue the movi list where its last chunk (and that one's pad byte) ends.
    w->pos_ = last.moviOffset + 8 + riff::Padded(last.moviEnd - last.moviOffset - 8);
    w->riffFirst_.assign(layout->streams.size(), 0);
  } else {
    w->pos_ = last.end;
    for (const auto& s : layout->streams) w->riffFirst_.push_back(s.index.Count());
  }
  if (!ok) return nullptr;
  return w;
}

std::uint32_t AviWriter::MaxChunkBytes() {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(MaxRiffBytes() / 2, UINT32_MAX / 2));
}

HRESULT AviWriter::Start() {
  started_ = true;
  if (existing_) {
    if (original_.singleRiff) {
      ownRiff_ = true;
      return AVIERR_OK;
    }
    return StartRiff();
  }
  std::vector<std::uint8_t> header = BuildHeader(*layout_, false);
  std::uint64_t region = header.size() + kRoomForLaterStreams;
  region += region & 1;
  std::vector<std::uint8_t> filled = FillRegion(std::move(header), region);
  RiffPart r;
  r.offset = 0;
  r.moviOffset = 12 + region;
  r.moviEnd = r.moviOffset + 12;
  r.end = r.moviEnd;
  ByteBuilder b;
  b.Bytes(ListStart(riff::kRIFF, riff::kAVI));
  b.Bytes(filled);
  b.Bytes(ListStart(riff::kLIST, riff::kMovi));
  if (filled.empty() || !file_->WriteAt(0, b.bytes().data(), b.size())) {
    broken_ = true;
    return AVIERR_FILEWRITE;
  }
  layout_->riffs = {r};
  pos_ = r.moviEnd;
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  riffFirst_.assign(layout_->streams.size(), 0);
  ownRiff_ = true;
  return AVIERR_OK;
}

HRESULT AviWriter::StartRiff() {
  ByteBuilder b;
  b.Bytes(ListStart(riff::kRIFF, riff::kAVIX));
  b.Bytes(ListStart(riff::kLIST, riff::kMovi));
  if (!file_->WriteAt(pos_, b.bytes().data(), b.size())) {
    broken_ = true;
    return AVIERR_FILEWRITE;
  }
  RiffPart r;
  r.offset = pos_;
  r.moviOffset = pos_ + 12;
  r.moviEnd = pos_ + 24;
  r.end = r.moviEnd;
  layout_->riffs.push_back(r);
  pos_ += 24;
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  riffFirst_.clear();
  for (const auto& s : layout_->streams) riffFirst_.push_back(s.index.Count());
  ownRiff_ = true;
  return AVIERR_OK;
}

bool AviWriter::RiffHasChunks() const {
  for (std::size_t s = 0; s < layout_->streams.size(); ++s) {
    std::size_t first = s < riffFirst_.size() ? riffFirst_[s] : 0;
    if (layout_->streams[s].index.Count() > first) return true;
  }
  return false;
}

std::uint64_t AviWriter::IndexBytesWith(int stream) const {
  std::uint64_t bytes = 0, entries = 0;
  for (std::size_t s = 0; s < layout_->streams.size(); ++s) {
    std::size_t first = s < riffFirst_.size() ? riffFirst_[s] : 0;
    std::uint64_t n = layout_->streams[s].index.Count() - first + (static_cast<int>(s) == stream ? 1 : 0);
    if (n == 0) continue;
    bytes += 8 + riff::kIndexHeaderSize + 8 * n;
    entries += n;
  }
  if (layout_->riffs.size() == 1) bytes += 8 + 16 * entries;
  return bytes;
}

HRESULT AviWriter::WriteChunk(int stream, const void* data, std::uint32_t size, bool key) {
  if (broken_) return AVIERR_FILEWRITE;
  if (size > MaxChunkBytes()) return AVIERR_BADSIZE;
  if (!started_) {
    HRESULT hr = Start();
    if (hr != AVIERR_OK) return hr;
  }
  const std::uint64_t need = 8 + riff::Padded(size);
  if (RiffHasChunks() && pos_ + need + IndexBytesWith(stream) - layout_->riffs.back().offset > MaxRiffBytes()) {
    HRESULT hr = CloseRiff(false);
    if (hr == AVIERR_OK) hr = StartRiff();
    if (hr != AVIERR_OK) return hr;
  }
  StreamRecord& s = layout_->streams[static_cast<std::size_t>(stream)];
  std::uint8_t header[8];
  StoreU32(header, s.chunkId);
  StoreU32(header + 4, size);
  if (!file_->WriteChunkAt(pos_, header, data, size)) {
    writeFailed_ = true;
    return AVIERR_FILEWRITE;
  }
  s.index.Add({pos_ + 8, size, key});
  pos_ += need;
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  return AVIERR_OK;
}

HRESULT AviWriter::CloseRiff(bool last) {
  auto& streams = layout_->streams;
  riffFirst_.resize(streams.size(), 0);
  bool openDml = layout_->riffs.size() > 1 || !last;
  if (!last) {
    // Every stream in this RIFF needs a super index entry for it and one for the next RIFF.
    for (std::size_t s = 0; s < streams.size(); ++s)
      if (streams[s].index.Count() > riffFirst_[s] && streams[s].superIndex.size() + 2 > riff::kSuperIndexEntries)
        return AVIERR_FILEWRITE;
  }
  RiffPart& r = layout_->riffs.back();
  bool ok = true;
  if (openDml) {
    for (std::size_t s = 0; s < streams.size() && ok; ++s) {
      std::size_t first = riffFirst_[s], count = streams[s].index.Count();
      if (count == first) continue;
      std::vector<std::uint8_t> ix = BuildStandardIndex(static_cast<int>(s), streams[s], first, count);
      ok = file_->WriteAt(pos_, ix.data(), ix.size());
      std::int64_t duration = streams[s].index.Samples() - streams[s].index.FirstSampleOf(first);
      streams[s].superIndex.push_back({pos_, static_cast<std::uint32_t>(ix.size()),
                                       static_cast<std::uint32_t>(std::min<std::int64_t>(duration, UINT32_MAX))});
      pos_ += ix.size();
    }
  }
  std::uint8_t size[4];
  StoreU32(size, static_cast<std::uint32_t>(pos_ - (r.moviOffset + 8)));
  ok = ok && file_->WriteAt(r.moviOffset + 4, size, 4);
  r.moviEnd = pos_;
  if (layout_->riffs.size() == 1) {
    std::vector<std::uint8_t> idx1 = BuildLegacyIndex(streams, r.moviOffset + 8, pos_);
    ok = ok && file_->WriteAt(pos_, idx1.data(), idx1.size());
    pos_ += idx1.size();
  }
  StoreU32(size, static_cast<std::uint32_t>(pos_ - (r.offset + 8)));
  ok = ok && file_->WriteAt(r.offset + 4, size, 4);
  r.end = pos_;
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  for (std::size_t s = 0; s < streams.size(); ++s) riffFirst_[s] = streams[s].index.Count();
  ownRiff_ = false;
  if (!ok) {
    broken_ = true;
    return AVIERR_FILEWRITE;
  }
  return AVIERR_OK;
}

HRESULT AviWriter::WriteHeader() {
  std::vector<std::uint8_t> region =
      FillRegion(BuildHeader(*layout_, layout_->riffs.size() > 1), layout_->HeaderRegionSize());
  if (region.empty()) return AVIERR_INTERNAL;
  return file_->WriteAt(layout_->hdrlOffset, region.data(), region.size()) ? AVIERR_OK : AVIERR_FILEWRITE;
}

bool AviWriter::HeaderFits() const {
  if (!started_ && !existing_) return true;
  return !FillRegion(BuildHeader(*layout_, true), layout_->HeaderRegionSize()).empty();
}

HRESULT AviWriter::Complete(bool sync) {
  bool ok = !broken_;
  if (ok && !started_ && !existing_) ok = Start() == AVIERR_OK;
  if (ok && ownRiff_) {
    ok = CloseRiff(true) == AVIERR_OK && file_->Truncate(pos_);
    layout_->fileSize = pos_;
  }
  // The header goes last, so that a process killed on the way never leaves a header that
  // claims more than was written.
  if (sync) ok = ok && file_->Sync();
  ok = ok && WriteHeader() == AVIERR_OK;
  if (sync) ok = ok && file_->Sync();
  if (!ok && existing_) Restore();
  return ok && !writeFailed_ ? AVIERR_OK : AVIERR_FILEWRITE;
}

void AviWriter::Restore() {
  const Original& o = original_;
  if (o.singleRiff) {
    const RiffPart& first = layout_->riffs[0];
    file_->WriteAt(o.tailOffset, o.tail.data(), o.tail.size());
    file_->WriteAt(first.offset + 4, o.riffSize, 4);
    file_->WriteAt(first.moviOffset + 4, o.moviSize, 4);
  }
  file_->Truncate(o.size);
  file_->WriteAt(layout_->hdrlOffset, o.header.data(), o.header.size());
  file_->Sync();
  layout_->fileSize = o.size;
}

}  // namespace avi
