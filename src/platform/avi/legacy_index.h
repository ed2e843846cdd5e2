// The AVI 1.0 index: idx1, one 16-byte entry per chunk of the first RIFF, in file order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/locked_file.h"
#include "platform/avi/stream_record.h"

namespace avi {

// Adds the entries of the idx1 payload at `offset` (`size` bytes, inside the file) to the
// streams' indexes. Writers store offsets relative to the "movi" FourCC at `moviFourCC` or
// absolute; the entries' chunks tell which. false when neither fits, or when the index names no
// chunk at all: the caller rebuilds the index by scanning.
bool ReadLegacyIndex(const LockedFile& file, std::uint64_t offset, std::uint32_t size, std::uint64_t moviFourCC,
                     std::vector<StreamRecord>* streams);

// The idx1 chunk, header included, for the streams' chunks whose headers start before `limit`, with offsets
// relative to `moviFourCC`.
std::vector<std::uint8_t> BuildLegacyIndex(const std::vector<StreamRecord>& streams, std::uint64_t moviFourCC,
                                           std::uint64_t limit);

}  // namespace avi
