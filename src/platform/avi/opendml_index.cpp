/*
 * Translates between OpenDML index bytes and a stream's entries. Reading recurses: ReadPayload
 * adds the entries of a chunk index itself, and hands each offset in an index of indexes to
 * ReadIndexChunk, which loads that chunk and passes it back to ReadPayload. The visited offsets
 * and the byte budget span the whole recursion, so an IndexReader serves one read. The two
 * building functions only produce bytes from the record.
 */
#include "platform/avi/opendml_index.h"

#include <algorithm>
#include <set>

#include "platform/avi/byte_order.h"
#include "platform/avi/riff_ids.h"

namespace avi {
namespace {

class IndexReader {
 public:
  IndexReader(const LockedFile& file, std::uint64_t fileSize, StreamRecord* stream)
      : file_(file), fileSize_(fileSize), stream_(stream) {}

  bool ReadSuperIndex(const std::vector<std::uint8_t>& indx) {
    return ReadPayload(indx.data(), indx.size(), 0, /*top=*/true);
  }

 private:
  // Indexes of indexes nest at most this deep; anything deeper is a loop or garbage.
  static constexpr int kMaxDepth = 3;

  // Entries added before a failure stay in the stream, so false can mean a partly filled index.
  bool ReadPayload(const std::uint8_t* p, std::size_t size, int depth, bool top) {
    if (size < riff::kIndexHeaderSize) return false;
    std::uint16_t longsPerEntry = LoadU16(p);
    std::uint8_t type = p[3];
    std::uint32_t count = LoadU32(p + 4);
    std::uint64_t entryBytes = std::uint64_t{longsPerEntry} * 4;
    // The header check above keeps the subtraction from wrapping, and the 64-bit product cannot
    // overflow. Three entries of 2 longs need 24 bytes after the 24-byte header, so a 47-byte
    // payload is refused.
    if (entryBytes == 0 || std::uint64_t{count} * entryBytes > size - riff::kIndexHeaderSize) return false;
    const std::uint8_t* entries = p + riff::kIndexHeaderSize;

    if (type == riff::AVI_INDEX_OF_CHUNKS) {
      if (longsPerEntry < 2) return false;
      std::uint64_t base = LoadU64(p + 12);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries + i * entryBytes;
        std::uint32_t offset = LoadU32(e);
        std::uint32_t sizeAndFlag = LoadU32(e + 4);
        if (base > UINT64_MAX - offset) return false;
        IndexEntry entry;
        entry.offset = base + offset;
        // The top bit is the flag: 0x80001000 is a 4096-byte chunk that is not a key frame.
        entry.size = sizeAndFlag & ~riff::kIndexDeltaFrame;
        entry.key = (sizeAndFlag & riff::kIndexDeltaFrame) == 0;
        stream_->index.Add(entry);
      }
      return true;
    }
    // The indx payload is depth 0, so indexes of indexes are taken at depths 0 to 2; at depth 3
    // only a chunk index passes.
    if (type != riff::AVI_INDEX_OF_INDEXES || longsPerEntry < 4 || depth >= kMaxDepth) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = entries + i * entryBytes;
      std::uint64_t chunkOffset = LoadU64(e);
      if (top) stream_->superIndex.push_back({chunkOffset, LoadU32(e + 8), LoadU32(e + 12)});
      if (!ReadIndexChunk(chunkOffset, depth + 1)) return false;
    }
    return true;
  }

  bool ReadIndexChunk(std::uint64_t offset, int depth) {
    if (!visited_.insert(offset).second) return false;  // an index chain that loops
    if (offset > fileSize_ || fileSize_ - offset < 8) return false;
    std::uint8_t header[8];
    if (!file_.ReadAt(offset, header, 8)) return false;
    std::uint32_t size = LoadU32(header + 4);
    if (size > fileSize_ - offset - 8) return false;
    // Overlapping index chunks could make us read the file many times over; a real file's
    // indexes are a small part of it.
    if (size > budget_) return false;
    budget_ -= size;
    std::vector<std::uint8_t> payload(size);
    if (!file_.ReadAt(offset + 8, payload.data(), size)) return false;
    return ReadPayload(payload.data(), payload.size(), depth, false);
  }

  const LockedFile& file_;
  std::uint64_t fileSize_;
  StreamRecord* stream_;
  std::set<std::uint64_t> visited_;
  // Initialised from fileSize_, so it must stay declared after it.
  std::uint64_t budget_ = fileSize_;
};

}  // namespace

bool ReadOpenDmlIndex(const LockedFile& file, std::uint64_t fileSize, const std::vector<std::uint8_t>& indx,
                      StreamRecord* stream) {
  IndexReader reader(file, fileSize, stream);
  if (indx.size() >= riff::kIndexHeaderSize && stream->chunkId == 0) stream->chunkId = LoadU32(indx.data() + 8);
  return reader.ReadSuperIndex(indx);
}

std::vector<std::uint8_t> BuildStandardIndex(int streamNumber, const StreamRecord& stream, std::size_t first,
                                             std::size_t last) {
  // Offsets are stored relative to a 64-bit base, so that they fit in 32 bits.
  std::uint64_t base = UINT64_MAX;
  // The smallest offset becomes the base: 5000 and 9000 are stored as 0 and 4000. The range must
  // span less than 4 GiB, as the cast below keeps only 32 bits.
  for (std::size_t i = first; i < last; ++i) base = std::min(base, stream.index.At(i).offset);
  if (first == last) base = 0;
  ByteBuilder b;
  std::uint32_t count = static_cast<std::uint32_t>(last - first);
  b.U32(riff::IndexChunkId(streamNumber));
  b.U32(riff::kIndexHeaderSize + 8 * count);
  b.U16(2);
  b.U8(0);
  b.U8(riff::AVI_INDEX_OF_CHUNKS);
  b.U32(count);
  b.U32(stream.chunkId);
  b.U64(base);
  b.U32(0);
  for (std::size_t i = first; i < last; ++i) {
    const IndexEntry& e = stream.index.At(i);
    b.U32(static_cast<std::uint32_t>(e.offset - base));
    // Streams other than video never get the delta flag, whatever their entries say.
    b.U32(e.size | (e.key || !stream.IsVideo() ? 0 : riff::kIndexDeltaFrame));
  }
  return std::move(b.bytes());
}

void AppendSuperIndex(int /*streamNumber*/, const StreamRecord& stream, ByteBuilder* out) {
  out->U32(riff::kIndx);
  out->U32(riff::kSuperIndexChunkSize - 8);
  out->U16(4);
  out->U8(0);
  out->U8(riff::AVI_INDEX_OF_INDEXES);
  out->U32(static_cast<std::uint32_t>(stream.superIndex.size()));
  out->U32(stream.chunkId);
  out->Zeros(12);
  for (const SuperIndexEntry& e : stream.superIndex) {
    out->U64(e.offset);
    out->U32(e.size);
    out->U32(e.duration);
  }
  // Fills the unused slots so the chunk keeps its fixed size: 2 entries leave 254 * 16 = 4064 zero
  // bytes. The stream must hold at most kSuperIndexEntries entries, or the subtraction wraps.
  out->Zeros(16 * (riff::kSuperIndexEntries - stream.superIndex.size()));
}

}  // namespace avi
