// OpenDML indexes: a stream's super index ("indx" in its header) and the standard index chunks
// ("ix00") it points to, one per RIFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/avi/byte_order.h"
#include "platform/avi/locked_file.h"
#include "platform/avi/stream_record.h"

namespace avi {

// Fills the stream's index (and super index) from the payload of its indx chunk. false when the
// index does not fit the file: a chunk outside it, a count its chunk cannot hold, a loop.
bool ReadOpenDmlIndex(const LockedFile& file, std::uint64_t fileSize, const std::vector<std::uint8_t>& indx,
                      StreamRecord* stream);

// A standard index chunk, header included, for the stream's entries [first, last).
std::vector<std::uint8_t> BuildStandardIndex(int streamNumber, const StreamRecord& stream, std::size_t first,
                                             std::size_t last);

// The stream's indx chunk with room for kSuperIndexEntries entries (kSuperIndexChunkSize bytes).
void AppendSuperIndex(int streamNumber, const StreamRecord& stream, ByteBuilder* out);

}  // namespace avi
