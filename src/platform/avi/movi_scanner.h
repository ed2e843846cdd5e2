// Rebuilding an index from the chunks themselves, for files whose index is missing or broken.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/locked_file.h"
#include "platform/avi/stream_record.h"

namespace avi {

// Adds the data chunks found between `begin` and `end` (a movi list's payload) to the streams'
// indexes, in file order, and their palette changes to their lists. Steps into 'rec ' lists,
// over JUNK and index chunks, accepts chunks that lack their pad byte, and searches past stray
// bytes for the next chunk. A chunk cut off by `end` (a file that ends early) keeps the bytes
// that are there, except a video frame, which is no picture without the rest. Key frames are
// not known here.
void ScanMovi(const LockedFile& file, std::uint64_t begin, std::uint64_t end, std::vector<StreamRecord>* streams);

// Only the palette changes, for files whose index lists the frames but not them.
void ScanPaletteChanges(const LockedFile& file, std::uint64_t begin, std::uint64_t end,
                        std::vector<StreamRecord>* streams);

}  // namespace avi
