// The header of a file we write: hdrl with the main header, one strl per stream (header,
// format, super index or the room for one, name, kept chunks), the odml list, then the chunks
// kept from the file, all within a region that ends where the first movi list starts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/avi_layout.h"

namespace avi {

// The header for the layout as it now stands, without filler. openDml: super indexes and dmlh
// are filled in; otherwise their room is JUNK of the same size, so the size does not depend on it.
// Empty when a stream's super index has more entries than its room holds.
std::vector<std::uint8_t> BuildHeader(const AviLayout& layout, bool openDml);

// The header followed by JUNK up to exactly `regionSize` bytes; empty when it does not fit.
std::vector<std::uint8_t> FillRegion(std::vector<std::uint8_t> header, std::uint64_t regionSize);

}  // namespace avi
