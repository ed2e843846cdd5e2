#include "platform/avi/movi_scanner.h"

#include <algorithm>

#include "platform/avi/byte_order.h"
#include "platform/avi/riff_ids.h"

namespace avi {
namespace {

// Reads the file through a window, so that walking small chunks and searching byte by byte
// do not cost a system call each.
class Window {
 public:
  Window(const LockedFile& file, std::uint64_t end) : file_(file), end_(end), buffer_(kSize) {}

  // The `n` bytes at `pos`, or nullptr past the end.
  const std::uint8_t* At(std::uint64_t pos, std::size_t n) {
    if (pos > end_ || end_ - pos < n) return nullptr;
    if (pos < start_ || pos + n > start_ + length_) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, end_ - pos));
      if (!file_.ReadAt(pos, buffer_.data(), want)) return nullptr;
      start_ = pos;
      length_ = want;
    }
    return buffer_.data() + (pos - start_);
  }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  const LockedFile& file_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

class Scanner {
 public:
  Scanner(const LockedFile& file, std::uint64_t end, std::vector<StreamRecord>* streams, bool dataChunks)
      : window_(file, end), end_(end), streams_(streams), dataChunks_(dataChunks) {}

  void Run(std::uint64_t pos) {
    std::uint64_t lastEnd = pos;  // where the previous chunk's data ended, before any pad byte
    while (pos < end_ && end_ - pos >= 8) {
      if (TakeChunkAt(pos, &pos, &lastEnd)) continue;
      // Some writers leave out the pad byte after an odd-sized chunk.
      if (pos == lastEnd + 1 && TakeChunkAt(lastEnd, &pos, &lastEnd)) continue;
      // A chunk that runs past the end is where a file was cut off, when nothing follows it.
      if (!CutChunkAt(pos) && pos == lastEnd + 1) CutChunkAt(lastEnd);
      // Stray bytes: search for the next thing that looks like a chunk.
      std::uint64_t next = pos + 1;
      while (next < end_ && end_ - next >= 8 && !LooksLikeChunk(next, /*strict=*/true)) ++next;
      pos = next;
    }
    if (cut_.size > 0) Take(cut_.stream, cut_.at, cut_.size);
  }

 private:
  struct Cut {
    int stream = 0;
    std::uint64_t at = 0;
    std::uint32_t size = 0;  // the bytes that are there; 0 for none
  };

  // The chunk at `at`, if it is one: indexed when it holds a stream's data, and *pos moved past it.
  bool TakeChunkAt(std::uint64_t at, std::uint64_t* pos, std::uint64_t* lastEnd) {
    if (!LooksLikeChunk(at, /*strict=*/false)) return false;
    cut_ = Cut();  // something follows: the chunk before was no cut one
    const std::uint8_t* h = window_.At(at, 8);
    FourCC id = LoadU32(h);
    std::uint32_t size = LoadU32(h + 4);
    if (id == riff::kLIST) {
      *pos = at + 12;  // step into it: a 'rec ' list holds chunks like movi does
      *lastEnd = *pos;
      return true;
    }
    int stream = riff::StreamOfChunk(id);
    if (stream >= 0 && static_cast<std::size_t>(stream) < streams_->size()) {
      if (riff::IsPaletteChange(id))
        (*streams_)[static_cast<std::size_t>(stream)].paletteChanges.Add(at + 8, size);
      else if (dataChunks_)
        Take(stream, at, size);
    }
    *lastEnd = at + 8 + size;
    *pos = std::min(end_, at + 8 + riff::Padded(size));
    return true;
  }

  void Take(int stream, std::uint64_t at, std::uint32_t size) {
    StreamRecord& s = (*streams_)[static_cast<std::size_t>(stream)];
    if (s.chunkId == 0) s.chunkId = LoadU32(window_.At(at, 8));
    s.index.Add({at + 8, size, false});
  }

  // Notes a data chunk of a stream other than video whose size runs past the end, with the bytes
  // that are there.
  bool CutChunkAt(std::uint64_t at) {
    const std::uint8_t* h = window_.At(at, 8);
    if (h == nullptr || !dataChunks_) return false;
    FourCC id = LoadU32(h);
    int stream = riff::StreamOfChunk(id);
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams_->size() || riff::IsPaletteChange(id) ||
        (*streams_)[static_cast<std::size_t>(stream)].IsVideo() || LoadU32(h + 4) <= end_ - at - 8)
      return false;
    cut_ = Cut{stream, at, static_cast<std::uint32_t>(end_ - at - 8)};
    return true;
  }

  // strict: only chunks of our streams, when searching past stray bytes, where a false match
  // inside some data would cost us the chunks that follow.
  bool LooksLikeChunk(std::uint64_t at, bool strict) {
    const std::uint8_t* h = window_.At(at, 8);
    if (h == nullptr) return false;
    FourCC id = LoadU32(h);
    std::uint64_t size = LoadU32(h + 4);
    if (size > end_ - at - 8) return false;
    if (id == riff::kLIST) return size >= 4;
    // idx1 shows up here when a wrong movi size reaches past the list; its entries look like
    // chunk headers, so it is stepped over whole.
    if (id == riff::kJUNK || id == riff::kIdx1 || riff::IsIndexChunk(id)) return true;
    int stream = riff::StreamOfChunk(id);
    return stream >= 0 && (!strict || static_cast<std::size_t>(stream) < streams_->size());
  }

  Window window_;
  std::uint64_t end_;
  std::vector<StreamRecord>* streams_;
  bool dataChunks_;  // index data chunks, or only find palette changes
  Cut cut_;          // the last chunk cut off by the end, while nothing has followed it
};

}  // namespace

void ScanMovi(const LockedFile& file, std::uint64_t begin, std::uint64_t end, std::vector<StreamRecord>* streams) {
  if (begin >= end) return;
  Scanner(file, end, streams, /*dataChunks=*/true).Run(begin);
}

void ScanPaletteChanges(const LockedFile& file, std::uint64_t begin, std::uint64_t end,
                        std::vector<StreamRecord>* streams) {
  if (begin >= end) return;
  Scanner(file, end, streams, /*dataChunks=*/false).Run(begin);
}

}  // namespace avi
