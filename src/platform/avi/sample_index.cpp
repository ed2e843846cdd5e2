/*
 * Maps samples to chunks by binary search over two ascending tables that grow with the entries:
 * ends_ holds the running sample total after each chunk, keyChunks_ the positions of key chunks.
 * Chunks must therefore be added in stream order.
 */
#include "platform/avi/sample_index.h"

#include <algorithm>

namespace avi {

void SampleIndex::Add(const IndexEntry& entry) {
  // Whole samples only: at 4 bytes per sample, a 10-byte chunk counts as 2.
  std::int64_t samples = bytesPerSample_ == 0 ? 1 : entry.size / bytesPerSample_;
  ends_.push_back(Samples() + samples);
  if (entry.key && entry.size > 0) keyChunks_.push_back(entries_.size());
  entries_.push_back(entry);
  largest_ = std::max(largest_, entry.size);
}

void SampleIndex::MarkFirstKeyIfNone() {
  if (!keyChunks_.empty()) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].size > 0) {
      entries_[i].key = true;
      keyChunks_.push_back(i);
      return;
    }
  }
}

std::int64_t SampleIndex::ChunkOf(std::int64_t sample) const {
  if (sample < 0 || sample >= Samples()) return -1;
  // The first chunk whose samples end past `sample`; chunks without samples end where their
  // predecessor does and are passed over.
  auto it = std::upper_bound(ends_.begin(), ends_.end(), sample);
  return it - ends_.begin();
}

std::int64_t SampleIndex::KeySampleAtOrBefore(std::int64_t sample) const {
  if (sample < 0 || entries_.empty()) return -1;
  // A sample past the end searches back from the last chunk instead of failing.
  std::int64_t chunk = sample >= Samples() ? static_cast<std::int64_t>(entries_.size()) - 1 : ChunkOf(sample);
  auto it = std::upper_bound(keyChunks_.begin(), keyChunks_.end(), static_cast<std::size_t>(chunk));
  if (it == keyChunks_.begin()) return -1;
  return FirstSampleOf(*(it - 1));
}

}  // namespace avi
