// The header facts the decoder reads itself: bounds-checked at every length, and the JPEG end
// scan that tells a complete file from a cut-off one.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "platform/imaging/image_file_facts.h"

namespace imaging {
namespace {

using imagetest::Kind;

// Exactly `n` bytes on the heap, so that a read past them is caught by AddressSanitizer.
ImageFileFacts FactsOfPrefix(const std::string& bytes, size_t n) {
  std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return ReadImageFileFacts(prefix.data(), prefix.size());
}

TEST(ImageFileFacts, WholeHeadersGiveTheirFacts) {
  const std::string bmp565 = imagetest::FileBytes(imagetest::Image(Kind::Bmp16Masks565));
  ImageFileFacts f = FactsOfPrefix(bmp565, bmp565.size());
  EXPECT_EQ(f.kind, ImageFileFacts::Kind::Bmp);
  EXPECT_EQ(f.width, imagetest::kWidth);
  EXPECT_EQ(f.height, imagetest::kHeight);
  EXPECT_EQ(f.bitCount, 16);
  EXPECT_EQ(f.compression, 3u);
  EXPECT_EQ(f.redMask, 0xF800u);
  EXPECT_EQ(f.greenMask, 0x07E0u);
  EXPECT_EQ(f.blueMask, 0x001Fu);
  EXPECT_EQ(f.pixelDataEnd, static_cast<std::int64_t>(bmp565.size()));

  const std::string gif = imagetest::FileBytes(imagetest::Image(Kind::Gif));
  f = FactsOfPrefix(gif, gif.size());
  EXPECT_EQ(f.kind, ImageFileFacts::Kind::Gif);
  ASSERT_GE(f.colors.size(), imagetest::PaletteColors().size());
  EXPECT_EQ(f.colors[1], 0xFFFF0000u);
  EXPECT_EQ(f.transparentIndex, 0);

  const std::string jpeg = imagetest::FileBytes(imagetest::Image(Kind::Jpeg));
  EXPECT_EQ(FactsOfPrefix(jpeg, jpeg.size()).kind, ImageFileFacts::Kind::Jpeg);
}

TEST(ImageFileFacts, EveryCutOfARealHeaderIsReadWithinItsBytes) {
  for (Kind kind : {Kind::Bmp16Masks565, Kind::Bmp8, Kind::Bmp24, Kind::Gif, Kind::Jpeg}) {
    const std::string bytes = imagetest::FileBytes(imagetest::Image(kind));
    for (size_t n = 0; n <= bytes.size(); ++n) {
      ImageFileFacts f = FactsOfPrefix(bytes, n);
      // A cut GIF may lose its colour table but never claims a transparent index outside it.
      if (f.transparentIndex >= 0) {
        EXPECT_LT(f.transparentIndex, static_cast<int>(f.colors.size())) << n;
      }
    }
  }
}

// A BMP header that claims the largest picture its fields hold: its pixels end past any file
// (the arithmetic must not overflow on the way).
TEST(ImageFileFacts, AHugeBmpClaimEndsPastAnyFile) {
  std::string bmp = imagetest::FileBytes(imagetest::Image(Kind::Bmp24));
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(10, 0xFFFFFFFFu);  // pixel data offset
  put32(18, 0x7FFFFFFFu);  // width
  put32(22, 0x7FFFFFFFu);  // height
  bmp[28] = 32;            // bits per pixel
  bmp[29] = 0;
  const ImageFileFacts f = FactsOfPrefix(bmp, bmp.size());
  EXPECT_EQ(f.kind, ImageFileFacts::Kind::Bmp);
  EXPECT_EQ(f.pixelDataEnd, std::numeric_limits<std::int64_t>::max());
}

bool Complete(const std::string& bytes, size_t piece) {
  JpegEndScanner scanner;
  for (size_t at = 0; at < bytes.size(); at += piece)
    scanner.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
  return scanner.Complete();
}

TEST(JpegEndScanner, CompleteFilesEndAndCutOnesDoNot) {
  for (Kind kind : {Kind::Jpeg, Kind::ProgressiveJpeg, Kind::RestartJpeg}) {
    const std::string bytes = imagetest::FileBytes(imagetest::Image(kind));
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_TRUE(Complete(bytes, bytes.size()));
    EXPECT_TRUE(Complete(bytes, 1)) << "fed one byte at a time";
    EXPECT_TRUE(Complete(bytes + std::string(100, '\xFF') + "trailing data", 7)) << "data after the end marker";
    for (size_t n = 0; n + 2 <= bytes.size(); ++n) ASSERT_FALSE(Complete(bytes.substr(0, n), 4096)) << "cut at " << n;
  }
  EXPECT_FALSE(Complete("\xFF\xD9", 2)) << "no start marker";
  EXPECT_FALSE(Complete(std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + "\xFF\xD9", 8)) << "a segment length below 2";
}

}  // namespace
}  // namespace imaging
