// What an image file's bytes say that Qt's readers do not report: a BMP's bits per pixel,
// channel masks and where its pixels end, a GIF's colour table and transparent index, whether
// a JPEG is complete. The decoder uses them to give such files the pixel format they were
// stored in, and to refuse the truncated files that Qt would fill up silently (BMP, JPEG).
// Every read is bounds-checked; a short or malformed header simply yields fewer facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace imaging {

struct ImageFileFacts {
  enum class Kind { Other, Bmp, Gif, Jpeg };
  Kind kind = Kind::Other;
  int width = 0;   // as the header claims; BMP heights without their sign
  int height = 0;

  // BMP
  int bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;  // 0 when the file gives none
  std::int64_t pixelDataEnd = 0;  // uncompressed pixels end here; 0 when unknown (RLE and others)

  // GIF: the colour table of the first image (its own, or else the global one), opaque, and the
  // index its graphic control block makes transparent (-1 for none).
  std::vector<ARGB> colors;
  int transparentIndex = -1;
};

// Bytes of the file's start that are enough for every fact above in ordinary files.
inline constexpr std::size_t kFactsHeaderBytes = 64 * 1024;

ImageFileFacts ReadImageFileFacts(const std::uint8_t* data, std::size_t size);

// Follows a JPEG's markers and entropy-coded data, fed in pieces, to tell whether its
// end-of-image marker comes. Qt's reader fills a cut-off JPEG with grey and reports success.
class JpegEndScanner {
 public:
  void Feed(const std::uint8_t* data, std::size_t size);
  bool Complete() const { return state_ == State::Done; }

 private:
  enum class State { Start, StartMarker, Marker, Length1, Length2, Skip, Entropy, EntropyMarker, Done, Broken };
  void OnMarker(std::uint8_t code);

  State state_ = State::Start;
  bool scanFollows_ = false;  // the segment being skipped is a start of scan
  std::uint32_t length_ = 0;
  std::uint32_t skip_ = 0;
};

}  // namespace imaging
