#include "platform/avi/legacy_index.h"

#include <algorithm>
#include <tuple>

#include "platform/avi/byte_order.h"
#include "platform/avi/riff_ids.h"

namespace avi {
namespace {

constexpr std::size_t kEntryBytes = 16;

// How many of the first entries find a chunk of their stream where `base` + offset says.
int MatchesWithBase(const LockedFile& file, const std::vector<std::uint8_t>& idx, std::size_t count,
                    std::uint64_t base, std::size_t streamCount) {
  int matches = 0, tried = 0;
  for (std::size_t i = 0; i < count && tried < 16; ++i) {
    const std::uint8_t* e = idx.data() + i * kEntryBytes;
    FourCC id = LoadU32(e);
    int stream = riff::StreamOfChunk(id);
    if (stream < 0 || static_cast<std::size_t>(stream) >= streamCount) continue;
    ++tried;
    std::uint8_t header[8];
    if (!file.ReadAt(base + LoadU32(e + 8), header, 8)) continue;
    FourCC found = LoadU32(header);
    // The stream number is what matters; some writers mix "db" and "dc" in one stream.
    if (riff::StreamOfChunk(found) == stream) ++matches;
  }
  return matches;
}

}  // namespace

bool ReadLegacyIndex(const LockedFile& file, std::uint64_t offset, std::uint32_t size, std::uint64_t moviFourCC,
                     std::vector<StreamRecord>* streams) {
  std::size_t count = size / kEntryBytes;
  std::vector<std::uint8_t> idx(count * kEntryBytes);
  if (!file.ReadAt(offset, idx.data(), idx.size())) return false;

  int relative = MatchesWithBase(file, idx, count, moviFourCC, streams->size());
  int absolute = MatchesWithBase(file, idx, count, 0, streams->size());
  if (relative == 0 && absolute == 0) return false;
  std::uint64_t base = relative >= absolute ? moviFourCC : 0;

  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = idx.data() + i * kEntryBytes;
    FourCC id = LoadU32(e);
    std::uint32_t flags = LoadU32(e + 4);
    int stream = riff::StreamOfChunk(id);
    // 'rec ' lists are listed too; they hold chunks, they are none.
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams->size() || (flags & riff::AVIIF_LIST)) continue;
    StreamRecord& s = (*streams)[static_cast<std::size_t>(stream)];
    if (riff::IsPaletteChange(id)) {
      s.paletteChanges.Add(base + LoadU32(e + 8) + 8, LoadU32(e + 12));
      continue;
    }
    if (s.chunkId == 0) s.chunkId = id;
    IndexEntry entry;
    entry.offset = base + LoadU32(e + 8) + 8;
    entry.size = LoadU32(e + 12);
    entry.key = (flags & AVIIF_KEYFRAME) != 0;
    s.index.Add(entry);
    any = true;
  }
  return any;
}

std::vector<std::uint8_t> BuildLegacyIndex(const std::vector<StreamRecord>& streams, std::uint64_t moviFourCC,
                                           std::uint64_t limit) {
  // (offset, stream, entry, palette change): the chunks in file order, as readers expect them.
  std::vector<std::tuple<std::uint64_t, std::size_t, std::size_t, bool>> order;
  // By where the chunk starts: an empty last chunk ends exactly at the limit.
  auto inside = [&](std::uint64_t offset) { return offset >= moviFourCC + 8 && offset - 8 < limit; };
  for (std::size_t s = 0; s < streams.size(); ++s) {
    for (std::size_t i = 0; i < streams[s].index.Count(); ++i)
      if (inside(streams[s].index.At(i).offset)) order.emplace_back(streams[s].index.At(i).offset, s, i, false);
    const std::vector<PaletteChange>& changes = streams[s].paletteChanges.changes();
    for (std::size_t i = 0; i < changes.size(); ++i)
      if (inside(changes[i].offset)) order.emplace_back(changes[i].offset, s, i, true);
  }
  std::sort(order.begin(), order.end());

  ByteBuilder b;
  b.U32(riff::kIdx1);
  b.U32(static_cast<std::uint32_t>(order.size() * kEntryBytes));
  for (const auto& [offset, s, i, paletteChange] : order) {
    if (paletteChange) {
      // Listed as other writers list them: readers that go by the index find them there.
      b.U32(riff::ChunkId(static_cast<int>(s), 'p', 'c'));
      b.U32(riff::AVIIF_NOTIME);
      b.U32(static_cast<std::uint32_t>(offset - 8 - moviFourCC));
      b.U32(streams[s].paletteChanges.changes()[i].size);
      continue;
    }
    const IndexEntry& e = streams[s].index.At(i);
    b.U32(streams[s].chunkId);
    // Every sample of a stream other than video starts afresh.
    b.U32(e.key || !streams[s].IsVideo() ? AVIIF_KEYFRAME : 0);
    b.U32(static_cast<std::uint32_t>(offset - 8 - moviFourCC));
    b.U32(e.size);
  }
  return std::move(b.bytes());
}

}  // namespace avi
