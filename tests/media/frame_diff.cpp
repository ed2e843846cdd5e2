// frame_diff A B WIDTH HEIGHT TOLERANCE: compares two files of packed 24-bit frames (as
// `ffmpeg -f rawvideo -pix_fmt rgb24` writes them), frame by frame. Prints the frame count and
// the largest difference of one channel; exit status 1 when the counts differ or a channel
// differs by more than TOLERANCE (naming the first such frame and pixel), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: frame_diff A B WIDTH HEIGHT TOLERANCE\n";
    return 2;
  }
  std::ifstream a(argv[1], std::ios::binary), b(argv[2], std::ios::binary);
  const long width = std::atol(argv[3]), height = std::atol(argv[4]), tolerance = std::atol(argv[5]);
  if (!a || !b || width <= 0 || height <= 0) {
    std::cerr << "frame_diff: cannot read the frames\n";
    return 2;
  }
  const std::size_t frameBytes = static_cast<std::size_t>(width * height * 3);
  std::vector<unsigned char> fa(frameBytes), fb(frameBytes);
  long frames = 0, worst = 0, beyond = 0;
  for (;; ++frames) {
    a.read(reinterpret_cast<char*>(fa.data()), static_cast<std::streamsize>(frameBytes));
    b.read(reinterpret_cast<char*>(fb.data()), static_cast<std::streamsize>(frameBytes));
    const bool gotA = static_cast<std::size_t>(a.gcount()) == frameBytes;
    const bool gotB = static_cast<std::size_t>(b.gcount()) == frameBytes;
    if (gotA != gotB) {
      std::cout << "frames: " << frames << " and more in " << (gotA ? argv[1] : argv[2]) << "\n";
      return 1;
    }
    if (!gotA) break;
    for (std::size_t i = 0; i < frameBytes; ++i) {
      const long d = std::labs(long{fa[i]} - long{fb[i]});
      if (d > worst) worst = d;
      if (d > tolerance && beyond++ == 0) {
        const long pixel = static_cast<long>(i / 3);
        std::cout << "frame " << frames << " pixel " << pixel % width << "," << pixel / width << " channel "
                  << i % 3 << ": " << int{fa[i]} << " against " << int{fb[i]} << "\n";
      }
    }
  }
  std::cout << "frames: " << frames << ", largest difference " << worst << ", values beyond " << tolerance << ": "
            << beyond << "\n";
  return beyond == 0 && frames > 0 ? 0 : 1;
}
