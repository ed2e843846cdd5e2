// What the first bytes of an image file say that Qt's readers do not report: a BMP's bits per
// pixel and channel masks, a GIF's colour table and transparent index. The decoder uses them to
// give such files the pixel format they were stored in. Every read is bounds-checked; a short
// or malformed header simply yields fewer facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace imaging {

struct ImageFileFacts {
  enum class Kind { Other, Bmp, Gif };
  Kind kind = Kind::Other;
  int width = 0;   // as the header claims; BMP heights without their sign
  int height = 0;

  // BMP
  int bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;  // 0 when the file gives none

  // GIF: the colour table of the first image (its own, or else the global one), opaque, and the
  // index its graphic control block makes transparent (-1 for none).
  std::vector<ARGB> colors;
  int transparentIndex = -1;
};

// Bytes of the file's start that are enough for every fact above in ordinary files.
inline constexpr std::size_t kFactsHeaderBytes = 64 * 1024;

ImageFileFacts ReadImageFileFacts(const std::uint8_t* data, std::size_t size);

}  // namespace imaging
