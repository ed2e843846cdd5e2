#include "platform/media/index_budget.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/media/media_errors.h"

namespace media {

namespace {

// Samples a file may claim beyond one a byte (a few tables of empty samples, a timecode track).
constexpr std::uint64_t kSlackSamples = std::uint64_t{1} << 20;
// Index entries an edit list may add when it is more than a few times the stream's samples.
constexpr std::uint64_t kEditEntriesAllowed = std::uint64_t{1} << 20;
constexpr int kMaxDepth = 12;
constexpr long kMaxBoxes = 1L << 20;  // the probe's own bound on a file of countless tiny boxes

class File {
 public:
  explicit File(const avi::LockedFile& file) : file_(file), size_(file.Size()) {}
  std::uint64_t Size() const { return size_; }
  bool Read(std::uint64_t at, void* out, std::size_t n) const {
    if (at > size_ || n > size_ - at) return false;
    return file_.ReadAt(at, out, n);
  }
  bool U32(std::uint64_t at, std::uint32_t* v) const {
    std::uint8_t b[4];
    if (!Read(at, b, 4)) return false;
    *v = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    return true;
  }
  bool U64(std::uint64_t at, std::uint64_t* v) const {
    std::uint32_t hi = 0, lo = 0;
    if (!U32(at, &hi) || !U32(at + 4, &lo)) return false;
    *v = std::uint64_t{hi} << 32 | lo;
    return true;
  }

 private:
  const avi::LockedFile& file_;
  std::uint64_t size_;
};

struct Box {
  std::array<char, 4> type{};
  std::uint64_t body = 0, end = 0;
  bool Is(const char* t) const { return std::memcmp(type.data(), t, 4) == 0; }
};

// The box at `at` within a parent that ends at `limit`; a box that claims more than its parent
// holds ends with it, as the demuxer reads it.
bool ReadBox(const File& file, std::uint64_t at, std::uint64_t limit, Box* box) {
  if (limit < at || limit - at < 8) return false;
  std::uint32_t size32 = 0;
  if (!file.U32(at, &size32) || !file.Read(at + 4, box->type.data(), 4)) return false;
  std::uint64_t size = size32, header = 8;
  if (size32 == 1) {
    if (limit - at < 16 || !file.U64(at + 8, &size)) return false;
    header = 16;
  } else if (size32 == 0) {
    size = limit - at;
  }
  if (size < header) return false;
  box->body = at + header;
  box->end = size > limit - at ? limit : at + size;
  return true;
}

// What one track's tables claim.
struct Track {
  std::uint64_t samples = 0;      // stsz / stz2
  bool sound = false;             // hdlr 'soun'
  std::uint32_t timeEntries = 0, firstDuration = 0;  // stts
  std::uint64_t mediaScale = 0, mediaDuration = 0;   // mdhd
  std::uint64_t edits = 0;        // elst entries
  std::uint64_t editedTicks = 0;  // their length in the movie's time scale, empty edits left out
  bool hasSyncTable = false;
  std::uint64_t syncGap = 0, lastSync = 0;  // the most samples between key frames (stss), the last

  // The mov demuxer indexes uncompressed sound by chunks, not by samples.
  bool IndexedByChunks() const { return sound && timeEntries == 1 && firstDuration == 1; }
  // The most samples an edit backs off to find its key frame: every sample is one without a
  // table; the samples after the last key frame back off to it (with none, to the start).
  std::uint64_t KeyFrameGap() const {
    if (!hasSyncTable) return 1;
    return std::max<std::uint64_t>({syncGap, samples > lastSync ? samples - lastSync + 1 : 1, 1});
  }
};

struct Facts {
  std::uint64_t movieScale = 0;
  std::vector<Track> tracks;
  std::uint64_t fragmentSamples = 0;  // trun
  bool moovSeen = false;
  long boxes = 0;
};

// A version-0 or -1 full box's time scale and duration (mvhd, mdhd).
void ReadScaleAndDuration(const File& file, const Box& box, std::uint64_t* scale, std::uint64_t* duration) {
  std::uint8_t version = 0;
  if (!file.Read(box.body, &version, 1)) return;
  std::uint32_t s = 0, d32 = 0;
  if (version == 1) {
    if (file.U32(box.body + 20, &s) && file.U64(box.body + 24, duration)) *scale = s;
  } else if (file.U32(box.body + 12, &s) && file.U32(box.body + 16, &d32)) {
    *scale = s;
    *duration = d32;
  }
}

// Reads `count` entries of `size` bytes from `at`, a buffer at a time, handing each to `take`.
template <typename Take>
void ForEachEntry(const File& file, std::uint64_t at, std::uint64_t end, std::uint64_t count, std::size_t size,
                  Take take) {
  count = std::min<std::uint64_t>(count, end > at ? (end - at) / size : 0);
  std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(count, 4096) * size);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min<std::uint64_t>(count - done, 4096);
    if (!file.Read(at + done * size, buffer.data(), static_cast<std::size_t>(n * size))) return;
    for (std::uint64_t i = 0; i < n; ++i) take(buffer.data() + i * size);
    done += n;
  }
}

std::uint64_t Be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

void ReadTable(const File& file, const Box& box, Track* track) {
  if (box.Is("stsz") || box.Is("stz2")) {
    std::uint32_t count = 0;
    if (file.U32(box.body + 8, &count)) track->samples = count;
  } else if (box.Is("stts")) {
    std::uint32_t entries = 0, duration = 0;
    if (file.U32(box.body + 4, &entries)) track->timeEntries = entries;
    if (entries >= 1 && file.U32(box.body + 12, &duration)) track->firstDuration = duration;
  } else if (box.Is("hdlr")) {
    char type[4];
    if (file.Read(box.body + 8, type, 4)) track->sound = std::memcmp(type, "soun", 4) == 0;
  } else if (box.Is("mdhd")) {
    ReadScaleAndDuration(file, box, &track->mediaScale, &track->mediaDuration);
  } else if (box.Is("elst")) {
    std::uint8_t version = 0;
    std::uint32_t entries = 0;
    if (!file.Read(box.body, &version, 1) || !file.U32(box.body + 4, &entries)) return;
    track->edits += entries;
    const std::size_t size = version == 1 ? 20 : 12;
    ForEachEntry(file, box.body + 8, box.end, entries, size, [&](const std::uint8_t* e) {
      const int wide = version == 1 ? 8 : 4;
      const std::uint64_t duration = Be(e, wide), mediaTime = Be(e + wide, wide);
      const bool empty = version == 1 ? mediaTime == ~std::uint64_t{0} : mediaTime == 0xFFFFFFFFu;
      if (!empty) track->editedTicks = std::min(track->editedTicks + duration, ~std::uint64_t{0} / 4);
    });
  } else if (box.Is("stss")) {
    std::uint32_t entries = 0;
    if (!file.U32(box.body + 4, &entries)) return;
    track->hasSyncTable = true;
    ForEachEntry(file, box.body + 8, box.end, entries, 4, [&](const std::uint8_t* e) {
      const std::uint64_t sample = Be(e, 4);
      if (sample > track->lastSync) track->syncGap = std::max(track->syncGap, sample - track->lastSync);
      track->lastSync = std::max(track->lastSync, sample);
    });
  }
}

void Walk(const File& file, std::uint64_t at, std::uint64_t end, int depth, Facts* facts, Track* track) {
  Box box;
  while (depth < kMaxDepth && ++facts->boxes < kMaxBoxes && ReadBox(file, at, end, &box)) {
    if (depth == 0 && box.Is("moov")) {
      if (!facts->moovSeen) {  // the demuxer reads the first one
        facts->moovSeen = true;
        Walk(file, box.body, box.end, depth + 1, facts, nullptr);
      }
    } else if (box.Is("mvhd") && !track) {
      std::uint64_t unused = 0;
      ReadScaleAndDuration(file, box, &facts->movieScale, &unused);
    } else if (box.Is("trak") && !track) {
      Track t;
      Walk(file, box.body, box.end, depth + 1, facts, &t);
      facts->tracks.push_back(t);
    } else if (track && (box.Is("mdia") || box.Is("minf") || box.Is("stbl") || box.Is("edts"))) {
      Walk(file, box.body, box.end, depth + 1, facts, track);
    } else if (track) {
      ReadTable(file, box, track);
    } else if (box.Is("moof") || box.Is("traf")) {
      Walk(file, box.body, box.end, depth + 1, facts, nullptr);
    } else if (box.Is("trun")) {
      std::uint32_t count = 0;
      if (file.U32(box.body + 4, &count)) facts->fragmentSamples += count;
    }
    if (box.end <= at) break;
    at = box.end;
  }
}

// Whether the file begins with a box of an MP4 or QuickTime file.
bool BeginsAsIsoFile(const File& file) {
  Box first;
  if (!ReadBox(file, 0, file.Size(), &first)) return false;
  for (const char* type : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid", "styp", "sidx", "moof"})
    if (first.Is(type)) return true;
  return false;
}

}  // namespace

IndexBudget CheckIndexBudget(const avi::LockedFile& open) {
  IndexBudget budget;
  const File file(open);
  Facts facts;
  if (BeginsAsIsoFile(file)) Walk(file, 0, file.Size(), 0, &facts, nullptr);

  // Every sample indexed one by one is at least a byte of the file.
  std::uint64_t indexed = facts.fragmentSamples;
  for (const Track& t : facts.tracks)
    if (!t.IndexedByChunks()) indexed += t.samples;
  if (indexed > file.Size() + kSlackSamples) {
    budget.refusal = platform::Error(MEDIA_E_DAMAGED, "the file's index claims " + std::to_string(indexed) +
                                                                " samples, more than its " +
                                                                std::to_string(file.Size()) + " bytes can hold");
    return budget;
  }
  for (std::size_t n = 0; n < facts.tracks.size(); ++n) {
    const Track& t = facts.tracks[n];
    if (t.edits == 0) continue;
    // Longer than the stream's own samples (an empty edit before them aside); playing the media
    // more than twice over; or, by the key frames each edit backs off to, more index entries
    // than a few times the stream's own.
    const bool longer = t.edits > t.samples + 1;
    const bool replays = facts.movieScale > 0 && t.mediaScale > 0 && t.mediaDuration > 0 &&
                         static_cast<double>(t.editedTicks) / static_cast<double>(facts.movieScale) >
                             2.0 * static_cast<double>(t.mediaDuration) / static_cast<double>(t.mediaScale) + 1.0;
    const bool costly = static_cast<double>(t.edits) * static_cast<double>(t.KeyFrameGap()) >
                        static_cast<double>(std::max<std::uint64_t>(4 * t.samples, kEditEntriesAllowed));
    if (!longer && !replays && !costly) continue;
    budget.ignoreEditLists = true;
    budget.warning = "the edit list of stream " + std::to_string(n) + " (" + std::to_string(t.edits) +
                     " entries for " + std::to_string(t.samples) +
                     " samples) is not followed: its frames are taken as they are stored";
    break;
  }
  return budget;
}

}  // namespace media
