// display_matrix IN OUT DEGREES HFLIP VFLIP: copies the MP4 IN to OUT with its first track's
// display matrix (the tkhd box's) made by libavutil from a clockwise turn of DEGREES (which
// ffprobe shows as a rotation of -DEGREES), then a horizontal and a vertical flip where HFLIP and
// VFLIP are 1: matrices that the ffmpeg CLI of Debian 12 cannot write (it writes turns alone). Exit status 1 when IN has no such box.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" {
#include <libavutil/display.h>
}

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: display_matrix IN OUT DEGREES HFLIP VFLIP\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::int32_t matrix[9];
  av_display_rotation_set(matrix, std::atof(argv[3]));
  av_display_matrix_flip(matrix, std::atoi(argv[4]), std::atoi(argv[5]));
  // The box's type, then version 0's flags, times, track, duration and layer fields: 40 bytes.
  const char type[] = "tkhd";
  auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
  if (at == bytes.end() || bytes.end() - at < 80 || at[4] != 0) {
    std::cerr << "display_matrix: " << argv[1] << " has no version 0 tkhd box\n";
    return 1;
  }
  char* field = &*at + 44;
  for (std::int32_t value : matrix) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) *field++ = static_cast<char>((u >> shift) & 0xff);
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
