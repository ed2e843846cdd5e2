#include "platform/avi/avi_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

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

// Stands for the planned stream where the index room of a RIFF is counted.
constexpr int kPlannedStream = -2;

// Whether sample `a` of one stream starts before sample `b` of another, exactly.
bool StartsBefore(const StreamInfo& sa, std::int64_t a, const StreamInfo& sb, std::int64_t b) {
  if (sa.dwRate == 0 || sb.dwRate == 0) return true;
  using Wide = unsigned __int128;
  Wide left = Wide(std::uint64_t{sa.dwStart} + static_cast<std::uint64_t>(a)) * sa.dwScale * sb.dwRate;
  Wide right = Wide(std::uint64_t{sb.dwStart} + static_cast<std::uint64_t>(b)) * sb.dwScale * sa.dwRate;
  return left < right;
}

bool IsFirstVideo(const std::vector<StreamRecord>& streams, int stream) {
  for (std::size_t s = 0; s < streams.size(); ++s)
    if (streams[s].IsVideo()) return static_cast<int>(s) == stream;
  return false;
}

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
  w->FindGaps();
  return w;
}

Status AviWriter::PlanStream(const StreamInfo& info, std::vector<PlannedChunk> chunks) {
  if (existing_ || started_) return AVIERR_UNSUPPORTED;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].bytes > MaxChunkBytes()) return AVIERR_BADSIZE;
    if (chunks[i].firstSample < 0 || (i > 0 && chunks[i].firstSample < chunks[i - 1].firstSample))
      return AVIERR_BADPARAM;
  }
  planInfo_ = info;
  plan_ = std::move(chunks);
  planNext_ = 0;
  return AVIERR_OK;
}

// The JUNK chunks that a planned stream left between the chunks of the streams there are, and
// the room after each RIFF's index chunks: found by walking the chunk headers in the holes
// between indexed chunks (few reads: the holes are few).
void AviWriter::FindGaps() {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;  // header offset, end
  for (const auto& s : layout_->streams)
    for (std::size_t i = 0; i < s.index.Count(); ++i) {
      const IndexEntry& e = s.index.At(i);
      if (e.offset >= 8) chunks.emplace_back(e.offset - 8, e.offset + riff::Padded(e.size));
    }
  std::sort(chunks.begin(), chunks.end());
  indexRoom_.assign(layout_->riffs.size(), Gap{});
  auto walk = [&](std::uint64_t from, std::uint64_t to, std::size_t riffNumber) {
    bool afterIndex = false;
    while (from < to && to - from >= 8) {
      std::uint8_t h[8];
      if (!file_->ReadAt(from, h, 8)) return;
      const FourCC id = LoadU32(h);
      const std::uint64_t bytes = 8 + riff::Padded(LoadU32(h + 4));
      if (bytes > to - from) return;
      if (id == riff::kJUNK) {
        if (!afterIndex)
          gaps_.push_back({from, bytes, riffNumber});
        else if (indexRoom_[riffNumber].bytes == 0)
          indexRoom_[riffNumber] = {from, bytes, riffNumber};
      } else if (riff::IsIndexChunk(id)) {
        afterIndex = true;
      }
      from += bytes;
    }
  };
  std::size_t next = 0;
  for (std::size_t r = 0; r < layout_->riffs.size(); ++r) {
    const RiffPart& part = layout_->riffs[r];
    if (part.moviOffset == 0) continue;
    const std::size_t gapsBefore = gaps_.size();
    std::uint64_t cursor = part.moviOffset + 12;
    while (next < chunks.size() && chunks[next].first < cursor) ++next;
    for (; next < chunks.size() && chunks[next].first < part.moviEnd; ++next) {
      walk(cursor, chunks[next].first, r);
      cursor = std::max(cursor, chunks[next].second);
    }
    walk(cursor, part.moviEnd, r);
    // An OpenDML RIFF that holds room for the added stream and no chunk of another (a long
    // sound under one frame) has no index chunk before the room left for that stream's index:
    // that room is the JUNK that ends its movi list.
    if (layout_->riffs.size() > 1 && indexRoom_[r].bytes == 0 && gaps_.size() > gapsBefore &&
        gaps_.back().offset + gaps_.back().bytes == part.moviEnd) {
      indexRoom_[r] = gaps_.back();
      gaps_.pop_back();
    }
  }
  gapsOpen_ = !gaps_.empty();
}

bool AviWriter::WriteJunk(std::uint64_t at, std::uint64_t totalBytes, bool keepOriginal) {
  if (keepOriginal) {
    std::vector<std::uint8_t> before(8);
    if (!file_->ReadAt(at, before.data(), 8)) return false;
    original_.overwritten.emplace_back(at, std::move(before));
  }
  // Only the header: what the JUNK holds does not matter, and a new file's hole costs nothing.
  std::uint8_t header[8];
  StoreU32(header, riff::kJUNK);
  StoreU32(header + 4, static_cast<std::uint32_t>(totalBytes - 8));
  return file_->WriteAt(at, header, 8);
}

bool AviWriter::FillGap(int stream, const void* data, std::uint32_t size, bool key, Status* result) {
  if (!gapsOpen_) return false;
  const std::uint64_t need = 8 + riff::Padded(size);
  if (nextGap_ >= gaps_.size() || gaps_[nextGap_].bytes != need) {
    // From here on chunks are appended, so that each stream's chunks stay in sample order.
    gapsOpen_ = false;
    *result = IndexFilledGaps();
    if (*result != AVIERR_OK) broken_ = true;
    return *result != AVIERR_OK;
  }
  if (!started_ && original_.singleRiff) {
    *result = Start();  // the RIFF is closed again, with an idx1 that lists the filled gaps
    if (*result != AVIERR_OK) return true;
  }
  const Gap& g = gaps_[nextGap_];
  std::vector<std::uint8_t> before(8);
  if (!file_->ReadAt(g.offset, before.data(), 8)) {
    writeFailed_ = true;
    *result = Failed();
    return true;
  }
  original_.overwritten.emplace_back(g.offset, before);
  StreamRecord& s = layout_->streams[static_cast<std::size_t>(stream)];
  std::uint8_t header[8];
  StoreU32(header, s.chunkId);
  StoreU32(header + 4, size);
  if (!file_->WriteChunkAt(g.offset, header, data, size)) {
    file_->WriteAt(g.offset, before.data(), 8);  // readers that walk the chunks see the JUNK again
    writeFailed_ = true;
    *result = Failed();
    return true;
  }
  s.index.Add({g.offset + 8, size, key});
  filled_.push_back({stream, s.index.Count() - 1, g.riff});
  ++nextGap_;
  *result = AVIERR_OK;
  return true;
}

// An OpenDML file's RIFFs each index their own chunks: the chunks put into a RIFF's gaps get a
// standard index in that RIFF's room for it, and the first RIFF's idx1 lists them too.
Status AviWriter::IndexFilledGaps() {
  if (original_.singleRiff || filled_.empty()) return AVIERR_OK;
  auto& streams = layout_->streams;
  bool inFirstRiff = false;
  for (std::size_t i = 0; i < filled_.size();) {
    const Filled& f = filled_[i];
    std::size_t j = i + 1;
    while (j < filled_.size() && filled_[j].riff == f.riff && filled_[j].stream == f.stream &&
           filled_[j].entry == filled_[j - 1].entry + 1)
      ++j;
    StreamRecord& s = streams[static_cast<std::size_t>(f.stream)];
    const std::size_t first = f.entry, last = filled_[j - 1].entry + 1;
    std::vector<std::uint8_t> ix = BuildStandardIndex(f.stream, s, first, last);
    Gap& room = indexRoom_[f.riff];
    // What is left of the room stays a JUNK chunk, which needs its 8-byte header.
    if (room.bytes < ix.size() || (room.bytes != ix.size() && room.bytes - ix.size() < 8) ||
        s.superIndex.size() >= riff::kSuperIndexEntries)
      return Failed(Error(AVIERR_FILEWRITE, "the added stream does not fit the room left for its index"));
    const std::uint64_t rest = room.bytes - ix.size();
    std::vector<std::uint8_t> before(8);
    if (!file_->ReadAt(room.offset, before.data(), 8)) return Failed();
    original_.overwritten.emplace_back(room.offset, std::move(before));
    if (!file_->WriteAt(room.offset, ix.data(), ix.size())) return Failed();
    if (rest != 0 && !WriteJunk(room.offset + ix.size(), rest, false)) return Failed();
    const std::int64_t end = last < s.index.Count() ? s.index.FirstSampleOf(last) : s.index.Samples();
    const std::int64_t duration = end - s.index.FirstSampleOf(first);
    s.superIndex.push_back({room.offset, static_cast<std::uint32_t>(ix.size()),
                            static_cast<std::uint32_t>(std::min<std::int64_t>(duration, UINT32_MAX))});
    room.offset += ix.size();
    room.bytes = rest;
    inFirstRiff = inFirstRiff || f.riff == 0;
    i = j;
  }
  if (!inFirstRiff) return AVIERR_OK;
  // The first RIFF's idx1 grows into the JUNK left after it.
  const RiffPart& r = layout_->riffs[0];
  if (r.end <= r.moviEnd || r.end - r.moviEnd < 8)
    return Failed(Error(AVIERR_FILEWRITE, "the file has no room left for its index"));
  std::vector<std::uint8_t> region(r.end - r.moviEnd);
  if (!file_->ReadAt(r.moviEnd, region.data(), region.size()) || LoadU32(region.data()) != riff::kIdx1)
    return Failed(Error(AVIERR_FILEWRITE, "the file's index cannot be read back"));
  std::vector<std::uint8_t> idx1 = BuildLegacyIndex(streams, r.moviOffset + 8, r.moviEnd);
  if (region.size() < idx1.size() || (region.size() != idx1.size() && region.size() - idx1.size() < 8))
    return Failed(Error(AVIERR_FILEWRITE, "the file has no room left for its index"));
  const std::uint64_t rest = region.size() - idx1.size();
  original_.overwritten.emplace_back(r.moviEnd, std::move(region));
  if (!file_->WriteAt(r.moviEnd, idx1.data(), idx1.size())) return Failed();
  if (rest != 0 && !WriteJunk(r.moviEnd + idx1.size(), rest, false)) return Failed();
  return AVIERR_OK;
}

Status AviWriter::Failed() {
  // The system's reason for the write that failed just now (a short write at a full disk leaves
  // none: the disk is full).
  const int err = errno != 0 ? errno : ENOSPC;
  return Failed(Error::FromErrno(AVIERR_FILEWRITE, err));
}

Status AviWriter::Failed(Error error) {
  if (failure_.ok()) failure_ = std::move(error);
  return failure_;
}

std::uint32_t AviWriter::MaxChunkBytes() {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(MaxRiffBytes() / 2, UINT32_MAX / 2));
}

Status AviWriter::Start() {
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
    return Failed();
  }
  layout_->riffs = {r};
  pos_ = r.moviEnd;
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  riffFirst_.assign(layout_->streams.size(), 0);
  ownRiff_ = true;
  return AVIERR_OK;
}

Status AviWriter::StartRiff() {
  ByteBuilder b;
  b.Bytes(ListStart(riff::kRIFF, riff::kAVIX));
  b.Bytes(ListStart(riff::kLIST, riff::kMovi));
  if (!file_->WriteAt(pos_, b.bytes().data(), b.size())) {
    broken_ = true;
    return Failed();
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
  if (plannedInRiff_ > 0) return true;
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
  // The planned stream's index entries will need their room in this RIFF too.
  const std::uint64_t planned = plannedInRiff_ + (stream == kPlannedStream ? 1 : 0);
  if (planned > 0) {
    bytes += 8 + riff::kIndexHeaderSize + 8 * planned;
    entries += planned;
  }
  if (layout_->riffs.size() == 1) {
    for (const auto& s : layout_->streams) entries += s.paletteChanges.changes().size();  // idx1 lists them
    bytes += 8 + 16 * entries;
  }
  return bytes;
}

Status AviWriter::MakeRoom(std::uint64_t need, int stream) {
  if (RiffHasChunks() && pos_ + need + IndexBytesWith(stream) - layout_->riffs.back().offset > MaxRiffBytes()) {
    TRY(CloseRiff(false));
    return StartRiff();
  }
  return AVIERR_OK;
}

// Before a frame: room for the planned chunks that start before it, so that each added chunk
// lies just after the frame that shows when it starts (frame 0 first, then the audio of its
// time, as players and muxers expect an interleaved file to begin).
Status AviWriter::ReserveGapsUpTo(const StreamRecord& video) {
  const std::int64_t frame = video.index.Samples();
  while (planNext_ < plan_.size() && StartsBefore(planInfo_, plan_[planNext_].firstSample, video.info, frame)) {
    const std::uint64_t need = 8 + riff::Padded(plan_[planNext_].bytes);
    TRY(MakeRoom(need, kPlannedStream));
    if (!WriteJunk(pos_, need, false)) {
      writeFailed_ = true;
      return Failed();
    }
    pos_ += need;
    layout_->fileSize = std::max(layout_->fileSize, pos_);
    ++plannedInRiff_;
    ++planNext_;
  }
  return AVIERR_OK;
}

Status AviWriter::WriteChunk(int stream, const void* data, std::uint32_t size, bool key) {
  if (broken_) return failure_.ok() ? Status(AVIERR_FILEWRITE) : failure_;
  if (size > MaxChunkBytes()) return AVIERR_BADSIZE;
  Status hr = AVIERR_OK;
  if (existing_ && FillGap(stream, data, size, key, &hr)) return hr;
  if (!started_) TRY(Start());
  if (planNext_ < plan_.size() && IsFirstVideo(layout_->streams, stream))
    TRY(ReserveGapsUpTo(layout_->streams[static_cast<std::size_t>(stream)]));
  const std::uint64_t need = 8 + riff::Padded(size);
  TRY(MakeRoom(need, stream));
  StreamRecord& s = layout_->streams[static_cast<std::size_t>(stream)];
  std::uint8_t header[8];
  StoreU32(header, s.chunkId);
  StoreU32(header + 4, size);
  if (!file_->WriteChunkAt(pos_, header, data, size)) {
    writeFailed_ = true;
    return Failed();
  }
  s.index.Add({pos_ + 8, size, key});
  pos_ += need;
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  return AVIERR_OK;
}

Status AviWriter::WritePaletteChange(int stream, const void* data, std::uint32_t size) {
  if (broken_) return failure_.ok() ? Status(AVIERR_FILEWRITE) : failure_;
  if (size > MaxChunkBytes()) return AVIERR_BADSIZE;
  if (!started_) TRY(Start());
  if (RiffHasChunks() && pos_ + 8 + riff::Padded(size) + IndexBytesWith(-1) + 16 - layout_->riffs.back().offset >
                             MaxRiffBytes()) {
    TRY(CloseRiff(false));
    TRY(StartRiff());
  }
  StreamRecord& s = layout_->streams[static_cast<std::size_t>(stream)];
  std::uint8_t header[8];
  StoreU32(header, riff::ChunkId(stream, 'p', 'c'));
  StoreU32(header + 4, size);
  if (!file_->WriteChunkAt(pos_, header, data, size)) {
    writeFailed_ = true;
    return Failed();
  }
  s.paletteChanges.Append({pos_ + 8, size, s.index.Samples()});
  pos_ += 8 + riff::Padded(size);
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  return AVIERR_OK;
}

Status AviWriter::CloseRiff(bool last) {
  auto& streams = layout_->streams;
  riffFirst_.resize(streams.size(), 0);
  bool openDml = layout_->riffs.size() > 1 || !last;
  if (!last) {
    // Every stream in this RIFF needs a super index entry for it and one for the next RIFF.
    for (std::size_t s = 0; s < streams.size(); ++s)
      if (streams[s].index.Count() > riffFirst_[s] && streams[s].superIndex.size() + 2 > riff::kSuperIndexEntries)
        return Failed(Error(AVIERR_FILEWRITE, "the file is too large for its index"));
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
    // Room for the planned stream's standard index of this RIFF.
    if (ok && plannedInRiff_ > 0) {
      const std::uint64_t room = 8 + riff::kIndexHeaderSize + 8 * plannedInRiff_;
      ok = WriteJunk(pos_, room, false);
      pos_ += room;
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
    // The idx1 of a RIFF that others follow cannot move: it gets room for the planned entries.
    if (ok && !last && plannedInRiff_ > 0) {
      ok = WriteJunk(pos_, 16 * plannedInRiff_, false);
      pos_ += 16 * plannedInRiff_;
    }
  }
  StoreU32(size, static_cast<std::uint32_t>(pos_ - (r.offset + 8)));
  ok = ok && file_->WriteAt(r.offset + 4, size, 4);
  r.end = pos_;
  layout_->fileSize = std::max(layout_->fileSize, pos_);
  for (std::size_t s = 0; s < streams.size(); ++s) riffFirst_[s] = streams[s].index.Count();
  plannedInRiff_ = 0;
  ownRiff_ = false;
  if (!ok) {
    broken_ = true;
    return Failed();
  }
  return AVIERR_OK;
}

Status AviWriter::WriteHeader() {
  std::vector<std::uint8_t> region =
      FillRegion(BuildHeader(*layout_, layout_->riffs.size() > 1), layout_->HeaderRegionSize());
  if (region.empty()) return AVIERR_INTERNAL;
  return file_->WriteAt(layout_->hdrlOffset, region.data(), region.size()) ? Status() : Failed();
}

bool AviWriter::HeaderFits() const {
  if (!started_ && !existing_) return true;
  return !FillRegion(BuildHeader(*layout_, true), layout_->HeaderRegionSize()).empty();
}

Status AviWriter::Complete(bool sync) {
  bool ok = !broken_;
  if (ok && gapsOpen_) {
    gapsOpen_ = false;
    ok = IndexFilledGaps() == AVIERR_OK;
  }
  if (ok && !started_ && !existing_) ok = Start() == AVIERR_OK;
  // The planned chunks that start while the last frame shows go after it; later ones are
  // appended when the stream is added (none are, after a Stop).
  for (std::size_t v = 0; ok && planNext_ < plan_.size() && v < layout_->streams.size(); ++v)
    if (IsFirstVideo(layout_->streams, static_cast<int>(v)) && layout_->streams[v].index.Count() > 0)
      ok = ReserveGapsUpTo(layout_->streams[v]) == AVIERR_OK;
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
  if (ok && !writeFailed_) return Status();
  return failure_.ok() ? Failed() : failure_;
}

void AviWriter::Restore() {
  const Original& o = original_;
  for (auto it = o.overwritten.rbegin(); it != o.overwritten.rend(); ++it)
    file_->WriteAt(it->first, it->second.data(), it->second.size());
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
