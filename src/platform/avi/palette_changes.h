// Palette changes of a palettised video stream: "00pc" chunks (AVIPALCHANGE) that travel
// between its frames and change colour table entries from the next frame on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/locked_file.h"
#include "platform/avi/sample_index.h"

namespace avi {

struct PaletteChange {
  std::uint64_t offset = 0;  // of the chunk's data, just past its 8-byte header
  std::uint32_t size = 0;
  std::int64_t firstSample = 0;  // the first frame shown with it: the frames stored before it
};

class PaletteChanges {
 public:
  // A change found in the file (in any order); its first frame comes from AssignSamples.
  void Add(std::uint64_t offset, std::uint32_t size) { changes_.push_back({offset, size, 0}); }
  // A change written just before frame `firstSample`, in file order.
  void Append(const PaletteChange& change) { changes_.push_back(change); }
  // Puts the changes in file order and gives each the number of the stream's frames stored
  // before it.
  void AssignSamples(const SampleIndex& index);
  void Clear();

  bool empty() const { return changes_.empty(); }
  const std::vector<PaletteChange>& changes() const { return changes_; }

  // The format block in force at `sample` (0 = the stream's first): `base`, the one in the
  // stream header, with its colour table changed by every change before that frame. Formats
  // without a colour table, and streams without changes, are `base` itself. A change that
  // cannot be read changes nothing.
  std::vector<std::uint8_t> FormatAt(const LockedFile& file, const std::vector<std::uint8_t>& base,
                                     std::int64_t sample) const;

 private:
  std::vector<PaletteChange> changes_;
  // The last format given, and how many changes it holds: a decoder going through the stream
  // frame by frame reads each change once.
  mutable std::vector<std::uint8_t> cachedFormat_;
  mutable std::size_t cachedCount_ = 0;
  mutable bool cached_ = false;
};

}  // namespace avi
