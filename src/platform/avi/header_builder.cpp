/*
 * Serialises an AviLayout into the bytes that precede the first movi list. BuildHeader recomputes
 * the counts, sizes and flags from the streams' indexes, so the header matches the chunks recorded
 * at the time of the call. List sizes are written as zero and patched once the contents are known.
 * FillRegion then stretches the result to the fixed space reserved for it. Both report failure by
 * returning an empty vector.
 */
#include "platform/avi/header_builder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/avi/byte_order.h"
#include "platform/avi/opendml_index.h"
#include "platform/avi/riff_ids.h"
#include "platform/avi/stream_header.h"

namespace avi {
namespace {

// A stream's duration in seconds; 0 when its rate is unknown.
double Seconds(const StreamRecord& s) {
  if (s.info.dwRate == 0) return 0;
  // With scale 1001 and rate 30000, 300 samples last 10.01 seconds.
  return static_cast<double>(s.index.Samples()) * s.info.dwScale / s.info.dwRate;
}

// Interleaved: read front to back, the chunks go forward in time, never back by more than a
// second (the slack lets a writer's audio lead its video a little).
bool Interleaved(const AviLayout& layout) {
  std::vector<std::pair<std::uint64_t, double>> chunks;  // offset, start in seconds
  for (const auto& s : layout.streams) {
    // Without a rate its chunks have no time to compare, so the stream has no say in the result.
    if (s.info.dwRate == 0) continue;
    const double perSample = static_cast<double>(s.info.dwScale) / s.info.dwRate;
    for (std::size_t i = 0; i < s.index.Count(); ++i)
      chunks.emplace_back(s.index.At(i).offset,
                          static_cast<double>(s.info.dwStart + s.index.FirstSampleOf(i)) * perSample);
  }
  // Pairs sort by offset first, which puts the chunks of all streams in file order.
  std::sort(chunks.begin(), chunks.end());
  double latest = -std::numeric_limits<double>::infinity();
  for (const auto& [offset, start] : chunks) {
    // Measured against the furthest time reached so far, not the previous chunk: after 5.0, a
    // chunk at 4.2 passes and one at 3.9 fails.
    if (start < latest - 1.0) return false;
    latest = std::max(latest, start);
  }
  return true;
}

MainHeader ComputeMainHeader(const AviLayout& layout) {
  // Starts from the layout's own header, so a field that cannot be worked out below, such as the
  // frame duration without a video rate, keeps its value.
  MainHeader h = layout.main;
  h.flags |= riff::AVIF_HASINDEX;
  if (Interleaved(layout))
    h.flags |= riff::AVIF_ISINTERLEAVED;
  else
    h.flags &= ~riff::AVIF_ISINTERLEAVED;
  h.streams = static_cast<std::uint32_t>(layout.streams.size());
  h.suggestedBufferSize = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;
  for (const auto& s : layout.streams) {
    h.suggestedBufferSize = std::max(h.suggestedBufferSize, s.index.LargestChunk());
    for (std::size_t i = 0; i < s.index.Count(); ++i) bytes += s.index.At(i).size;
    seconds = std::max(seconds, Seconds(s));
  }
  // The average over the longest stream: 6,000,000 bytes in 12 seconds give 500,000. Capped before
  // the cast, because converting a double that is out of range is undefined.
  h.maxBytesPerSec = seconds > 0 ? static_cast<std::uint32_t>(std::min<double>(bytes / seconds, UINT32_MAX)) : 0;

  auto video = std::find_if(layout.streams.begin(), layout.streams.end(),
                            [](const StreamRecord& s) { return s.IsVideo(); });
  h.totalFrames = 0;
  if (video != layout.streams.end()) {
    // Adding 0.5 rounds to the nearest microsecond: scale 1001 and rate 30000 give 33366.67,
    // stored as 33367.
    if (video->info.dwRate != 0)
      h.microSecPerFrame = static_cast<std::uint32_t>(
          std::min<double>(1e6 * video->info.dwScale / video->info.dwRate + 0.5, UINT32_MAX));
    // Old readers see the first RIFF only, so that is what its frame count covers.
    std::uint64_t firstRiffEnd = layout.riffs.empty() ? UINT64_MAX : layout.riffs[0].end;
    // With a single RIFF every video chunk counts, whatever end is recorded for it.
    if (layout.riffs.size() <= 1) firstRiffEnd = UINT64_MAX;
    for (std::size_t i = 0; i < video->index.Count(); ++i)
      if (video->index.At(i).offset < firstRiffEnd) ++h.totalFrames;
    std::uint32_t w = 0, ht = 0;
    if (video->FrameSize(&w, &ht)) {
      h.width = w;
      h.height = ht;
    }
  }
  return h;
}

// The size field leaves out the pad byte: 5 bytes of data are recorded as 5 but followed by one
// zero.
void AppendChunk(ByteBuilder* b, FourCC id, const std::vector<std::uint8_t>& data) {
  b->U32(id);
  b->U32(static_cast<std::uint32_t>(data.size()));
  b->Bytes(data);
  b->PadToEven();
}

// `totalBytes` includes the 8-byte chunk header and must be at least 8, or the subtraction wraps
// around.
void AppendJunk(ByteBuilder* b, std::uint32_t totalBytes) {
  b->U32(riff::kJUNK);
  b->U32(totalBytes - 8);
  b->Zeros(totalBytes - 8);
}

}  // namespace

std::vector<std::uint8_t> BuildHeader(const AviLayout& layout, bool openDml) {
  // Checked in both modes, so a layout that cannot be written with super indexes is refused early.
  for (const auto& s : layout.streams)
    if (s.superIndex.size() > riff::kSuperIndexEntries) return {};

  ByteBuilder b;
  b.U32(riff::kLIST);
  std::size_t hdrlSize = b.size();
  b.U32(0);
  b.U32(riff::kHdrl);

  b.U32(riff::kAvih);
  b.U32(riff::kAvihSize);
  EncodeMainHeader(ComputeMainHeader(layout), &b);

  for (std::size_t n = 0; n < layout.streams.size(); ++n) {
    const StreamRecord& s = layout.streams[n];
    b.U32(riff::kLIST);
    std::size_t strlSize = b.size();
    b.U32(0);
    b.U32(riff::kStrl);

    StreamInfo info = s.info;
    info.dwLength = static_cast<std::uint32_t>(std::min<std::int64_t>(s.index.Samples(), UINT32_MAX));
    info.dwSuggestedBufferSize = s.index.LargestChunk();
    b.U32(riff::kStrh);
    b.U32(riff::kStrhSize);
    EncodeStreamHeader(info, &b);
    AppendChunk(&b, riff::kStrf, s.format);
    // Either branch takes the same room, so a header built one way can later replace one built the
    // other way in place.
    if (openDml)
      AppendSuperIndex(static_cast<int>(n), s, &b);
    else
      AppendJunk(&b, riff::kSuperIndexChunkSize);
    b.Bytes(s.extraChunks);
    // The name may fill the whole array without a terminator; the search then stops at the array's
    // end, and the zero is added below.
    std::size_t nameLength = std::find(info.szName, info.szName + sizeof info.szName, '\0') - info.szName;
    if (nameLength > 0) {
      std::vector<std::uint8_t> name(info.szName, info.szName + nameLength);
      name.push_back(0);
      AppendChunk(&b, riff::kStrn, name);
    }
    // A list's size counts everything after its size field, the type FourCC included: a field at
    // 100 and an end at 300 give 196.
    b.PatchU32(strlSize, static_cast<std::uint32_t>(b.size() - strlSize - 4));
  }

  // odml/dmlh: the frame count of the whole file, for readers that know OpenDML.
  constexpr std::uint32_t kOdmlBytes = 12 + 8 + riff::kDmlhSize;
  if (openDml) {
    auto video = std::find_if(layout.streams.begin(), layout.streams.end(),
                              [](const StreamRecord& s) { return s.IsVideo(); });
    // Counts samples over the whole index, unlike totalFrames, which stops at the first RIFF's
    // end.
    std::int64_t frames = video == layout.streams.end() ? 0 : video->index.Samples();
    b.U32(riff::kLIST);
    b.U32(kOdmlBytes - 8);
    b.U32(riff::kOdml);
    b.U32(riff::kDmlh);
    b.U32(riff::kDmlhSize);
    b.U32(static_cast<std::uint32_t>(std::min<std::int64_t>(frames, UINT32_MAX)));
    b.Zeros(riff::kDmlhSize - 4);
  } else {
    AppendJunk(&b, kOdmlBytes);
  }
  b.Bytes(layout.keptHeaderChunks);
  b.PatchU32(hdrlSize, static_cast<std::uint32_t>(b.size() - hdrlSize - 4));

  // Added after the hdrl size is patched, so these chunks follow the list instead of belonging to
  // it.
  b.Bytes(layout.keptChunks);
  return std::move(b.bytes());
}

std::vector<std::uint8_t> FillRegion(std::vector<std::uint8_t> header, std::uint64_t regionSize) {
  // An empty header is BuildHeader's failure and is passed on, not padded into a region of pure
  // filler.
  if (header.empty() || header.size() > regionSize) return {};
  std::uint64_t rest = regionSize - header.size();
  if (rest == 0) return header;
  // The filler must be a whole JUNK chunk that ends exactly where the movi list starts.
  if (rest < 8 || (rest & 1)) return {};
  ByteBuilder junk;
  // A 2000-byte header in a 4096-byte region leaves 2096 bytes: 8 of chunk header and 2088 zeros.
  AppendJunk(&junk, static_cast<std::uint32_t>(rest));
  header.insert(header.end(), junk.bytes().begin(), junk.bytes().end());
  return header;
}

}  // namespace avi
