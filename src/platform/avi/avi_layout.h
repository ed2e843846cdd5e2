// Where things are in an AVI file: its RIFFs and movi lists, its header and its streams.
// The reader fills it from a file; the writer keeps it up to date as it writes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/stream_header.h"
#include "platform/avi/stream_record.h"

namespace avi {

struct RiffPart {
  std::uint64_t offset = 0;      // of "RIFF"
  std::uint64_t end = 0;         // past the RIFF and its pad byte, within the file
  std::uint64_t moviOffset = 0;  // of the movi list's "LIST"; 0 when the RIFF has none
  std::uint64_t moviEnd = 0;     // past the movi list's payload, within the file
};

enum class IndexSource { kNone, kOpenDml, kLegacy, kScan };

struct AviLayout {
  MainHeader main;
  std::vector<StreamRecord> streams;
  std::vector<std::uint8_t> keptHeaderChunks;  // hdrl chunks we do not interpret, verbatim
  std::vector<std::uint8_t> keptChunks;        // chunks between hdrl and movi (LIST INFO), verbatim
  std::vector<RiffPart> riffs;
  std::uint64_t hdrlOffset = 0;  // of hdrl's "LIST"
  std::uint64_t fileSize = 0;
  IndexSource indexSource = IndexSource::kNone;
  // The file can take chunks after its data without moving anything: one RIFF whose movi list
  // is followed by nothing but its idx1 (and JUNK), or OpenDML RIFFs that all have their indexes.
  bool appendable = false;

  // Everything from hdrl up to the first movi list can be rewritten in place.
  std::uint64_t HeaderRegionSize() const {
    return riffs.empty() || riffs[0].moviOffset <= hdrlOffset ? 0 : riffs[0].moviOffset - hdrlOffset;
  }
};

}  // namespace avi
