// A stream's chunks in sample order, and the mapping between sample numbers and chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avi {

struct IndexEntry {
  std::uint64_t offset = 0;  // of the chunk's data, just past its 8-byte header
  std::uint32_t size = 0;
  bool key = false;
};

class SampleIndex {
 public:
  // bytesPerSample 0: every chunk is one sample (video frames, variable-size audio frames);
  // otherwise a chunk of N bytes holds N / bytesPerSample samples.
  explicit SampleIndex(std::uint32_t bytesPerSample = 0) : bytesPerSample_(bytesPerSample) {}

  void Add(const IndexEntry& entry);
  // A video stream whose index flags no key frame at all: its first picture must be one.
  void MarkFirstKeyIfNone();

  std::uint32_t bytesPerSample() const { return bytesPerSample_; }
  std::size_t Count() const { return entries_.size(); }
  const IndexEntry& At(std::size_t i) const { return entries_[i]; }
  std::int64_t Samples() const { return ends_.empty() ? 0 : ends_.back(); }
  std::int64_t FirstSampleOf(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  std::int64_t SamplesIn(std::size_t i) const { return ends_[i] - FirstSampleOf(i); }
  std::uint32_t LargestChunk() const { return largest_; }

  // The chunk holding sample `sample` (0 = the stream's first), or -1 outside the stream.
  std::int64_t ChunkOf(std::int64_t sample) const;
  // The first sample of the nearest key chunk at or before `sample`, or -1.
  std::int64_t KeySampleAtOrBefore(std::int64_t sample) const;

 private:
  std::uint32_t bytesPerSample_ = 0;
  std::vector<IndexEntry> entries_;
  std::vector<std::int64_t> ends_;      // samples in entries 0..i together
  std::vector<std::size_t> keyChunks_;  // entries that are key frames and hold data, ascending
  std::uint32_t largest_ = 0;
};

}  // namespace avi
