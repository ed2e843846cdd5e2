// What a file that is no AVI file looks like, for telling the user what they gave us: the
// containers and file kinds people mistake for a video we read, by their first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace avi {

// The kind of file the first `size` bytes of a file show ("MP4", "Matroska (MKV)", "a PNG
// picture", ...), or "" when they show none this program knows.
std::string FileKindOf(const std::uint8_t* head, std::size_t size);

// Whether a kind FileKindOf gives is a container that holds video (MP4, MKV, MPEG-TS, ...), as
// opposed to sound alone, a picture or a document.
bool IsVideoContainerKind(const std::string& kind);

}  // namespace avi
