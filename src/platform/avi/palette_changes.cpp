#include "platform/avi/palette_changes.h"

#include <algorithm>
#include <bitset>

#include "platform/avi/byte_order.h"

namespace avi {
namespace {

// AVIPALCHANGE: first entry, number of entries (0 for 256), flags, then the entries as
// PALETTEENTRY (red, green, blue, flags).
constexpr std::uint32_t kChangeHeaderBytes = 4;
constexpr std::uint32_t kMaxChangeBytes = kChangeHeaderBytes + 4 * 256;

// Where a format block keeps its colour table: right after the header, up to the end of the
// block, at most 2^bits entries.
struct Table {
  std::size_t offset = 0;
  std::size_t entries = 0;
  std::size_t capacity = 0;
};

bool TableOf(const std::vector<std::uint8_t>& format, Table* table) {
  if (format.size() < 40) return false;
  const std::uint16_t bits = LoadU16(&format[14]);
  if (bits < 1 || bits > 8) return false;
  const std::uint32_t headerSize = LoadU32(&format[0]);
  table->offset = headerSize >= 40 && headerSize <= format.size() ? headerSize : 40;
  table->capacity = std::size_t{1} << bits;
  table->entries = std::min(table->capacity, (format.size() - table->offset) / 4);
  return true;
}

struct Change {
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint8_t entries[kMaxChangeBytes - kChangeHeaderBytes] = {};
};

bool ReadChange(const LockedFile& file, const PaletteChange& c, Change* out) {
  const std::uint32_t size = std::min(c.size, kMaxChangeBytes);
  if (size < kChangeHeaderBytes) return false;
  std::uint8_t bytes[kMaxChangeBytes];
  if (!file.ReadAt(c.offset, bytes, size)) return false;
  out->first = bytes[0];
  const std::size_t declared = bytes[1] == 0 ? 256 : bytes[1];
  out->count = std::min({declared, std::size_t{256} - out->first, std::size_t{(size - kChangeHeaderBytes) / 4}});
  std::copy(bytes + kChangeHeaderBytes, bytes + kChangeHeaderBytes + 4 * out->count, out->entries);
  return true;
}

// Makes room in the table for entries up to `end` when the table ends the block: a writer may
// store fewer entries in the header than its changes use later.
void Grow(std::vector<std::uint8_t>* format, Table* table, std::size_t end) {
  end = std::min(end, table->capacity);
  if (end <= table->entries || table->offset + 4 * table->entries != format->size()) return;
  format->resize(table->offset + 4 * end, 0);
  table->entries = end;
  const std::uint32_t used = LoadU32(format->data() + 32);
  if (used != 0 && used < end) StoreU32(format->data() + 32, static_cast<std::uint32_t>(end));
}

// Writes entry `i` of a change into the table as an RGBQUAD (blue, green, red, 0).
void SetEntry(std::vector<std::uint8_t>* format, const Table& table, std::size_t i, const std::uint8_t* entry) {
  std::uint8_t* quad = format->data() + table.offset + 4 * i;
  quad[0] = entry[2];
  quad[1] = entry[1];
  quad[2] = entry[0];
  quad[3] = 0;
}

void Apply(const Change& change, std::vector<std::uint8_t>* format, Table* table) {
  Grow(format, table, change.first + change.count);
  for (std::size_t k = 0; k < change.count && change.first + k < table->entries; ++k)
    SetEntry(format, *table, change.first + k, change.entries + 4 * k);
}

}  // namespace

void PaletteChanges::AssignSamples(const SampleIndex& index) {
  std::sort(changes_.begin(), changes_.end(),
            [](const PaletteChange& a, const PaletteChange& b) { return a.offset < b.offset; });
  std::vector<std::uint64_t> offsets(index.Count());
  for (std::size_t i = 0; i < index.Count(); ++i) offsets[i] = index.At(i).offset;
  if (!std::is_sorted(offsets.begin(), offsets.end())) std::sort(offsets.begin(), offsets.end());
  for (PaletteChange& c : changes_)
    c.firstSample = std::lower_bound(offsets.begin(), offsets.end(), c.offset) - offsets.begin();
  cached_ = false;
}

void PaletteChanges::Clear() {
  changes_.clear();
  cachedFormat_.clear();
  cached_ = false;
}

std::vector<std::uint8_t> PaletteChanges::FormatAt(const LockedFile& file, const std::vector<std::uint8_t>& base,
                                                   std::int64_t sample) const {
  Table table;
  if (changes_.empty() || !TableOf(base, &table)) return base;
  const std::size_t count = static_cast<std::size_t>(
      std::upper_bound(changes_.begin(), changes_.end(), sample,
                       [](std::int64_t s, const PaletteChange& c) { return s < c.firstSample; }) -
      changes_.begin());
  if (count == 0) return base;
  if (cached_ && cachedCount_ == count) return cachedFormat_;

  std::vector<std::uint8_t> format;
  Change change;
  if (cached_ && cachedCount_ < count) {
    // Onwards from the last format: only the changes between.
    format = cachedFormat_;
    TableOf(format, &table);
    for (std::size_t i = cachedCount_; i < count; ++i)
      if (ReadChange(file, changes_[i], &change)) Apply(change, &format, &table);
  } else {
    // Back from the latest change until every entry has its latest colour: one read when the
    // changes replace the whole table, as they mostly do.
    format = base;
    std::bitset<256> set;
    for (std::size_t i = count; i-- > 0 && set.count() < table.capacity;) {
      if (!ReadChange(file, changes_[i], &change)) continue;
      Grow(&format, &table, change.first + change.count);
      for (std::size_t k = 0; k < change.count && change.first + k < table.entries; ++k) {
        if (set[change.first + k]) continue;
        set[change.first + k] = true;
        SetEntry(&format, table, change.first + k, change.entries + 4 * k);
      }
    }
  }
  cachedFormat_ = format;
  cachedCount_ = count;
  cached_ = true;
  return format;
}

}  // namespace avi
