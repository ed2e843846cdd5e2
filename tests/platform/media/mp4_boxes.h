// A small writer of MP4 boxes for tests: tables patched into a file ffmpeg made (its index last,
// after its data, so that the chunk offsets stay valid when the index grows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mp4test {

inline std::string U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::uint32_t ReadU32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<unsigned char>(bytes[at + 3]);
}

inline std::string Box(const char* type, const std::string& body) {
  return U32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

// Where the boxes along `path` ("moov", "trak", "edts", "elst") begin, outermost first; empty
// when one is missing. Only 32-bit sizes (what ffmpeg writes for small files).
inline std::vector<std::size_t> FindBoxes(const std::string& file, const std::vector<std::string>& path) {
  std::vector<std::size_t> found;
  std::size_t at = 0, end = file.size();
  for (const std::string& type : path) {
    bool seen = false;
    while (at + 8 <= end) {
      const std::uint32_t size = ReadU32(file, at);
      if (size < 8 || at + size > end) return {};
      if (file.compare(at + 4, 4, type) == 0) {
        found.push_back(at);
        end = at + size;
        at += 8;
        seen = true;
        break;
      }
      at += size;
    }
    if (!seen) return {};
  }
  return found;
}

// `file` with the box at the end of `path` replaced by `box`, the sizes of the boxes around it
// made to fit. Empty when the path is not there.
inline std::string ReplaceBox(std::string file, const std::vector<std::string>& path, const std::string& box) {
  const std::vector<std::size_t> at = FindBoxes(file, path);
  if (at.empty()) return {};
  const std::size_t old = ReadU32(file, at.back());
  const long long grown = static_cast<long long>(box.size()) - static_cast<long long>(old);
  for (std::size_t i = 0; i + 1 < at.size(); ++i)
    file.replace(at[i], 4, U32(static_cast<std::uint32_t>(ReadU32(file, at[i]) + grown)));
  file.replace(at.back(), old, box);
  return file;
}

// An edit: `duration` in the movie's time scale, from `mediaTime` in the track's (-1: empty).
struct Edit {
  std::uint32_t duration;
  std::int32_t mediaTime;
};

inline std::string EditList(const std::vector<Edit>& edits) {
  std::string body = U32(0) + U32(static_cast<std::uint32_t>(edits.size()));
  body.reserve(body.size() + 12 * edits.size());
  for (const Edit& e : edits) body += U32(e.duration) + U32(static_cast<std::uint32_t>(e.mediaTime)) + U32(0x10000);
  return Box("edts", Box("elst", body));
}

}  // namespace mp4test
