/*
 * Pins down the pixel format constants: their numbers, flag bits, sizes in bits and whether they
 * are recognised. One table drives the checks, comparing each constant with a literal number and
 * then with what the helper functions and flag masks say about it.
 */
#include <gtest/gtest.h>

#include "platform/imaging/pixel_format.h"

namespace imaging {
namespace {

// The values as published (in decimal) for the imaging library the overlay loader was written
// against: the loader branches on their flag bits, so they must be these numbers.
TEST(PixelFormat, ValuesFlagsAndSizesAreThePublishedOnes) {
  // Bits 8 to 15 of a value hold its size and the flags lie above them: 137224 is 0x21808, where
  // 0x18 is 24 bits and 0x20000 is PixelFormatGDI.
  const struct {
    PixelFormat format;
    std::uint32_t published;
    int bits;
    bool indexed, gdi, alpha;
  } cases[] = {
      {PixelFormat1bppIndexed, 196865, 1, true, true, false},
      {PixelFormat4bppIndexed, 197634, 4, true, true, false},
      {PixelFormat8bppIndexed, 198659, 8, true, true, false},
      {PixelFormat16bppGrayScale, 1052676, 16, false, false, false},
      {PixelFormat16bppRGB555, 135173, 16, false, true, false},
      {PixelFormat16bppRGB565, 135174, 16, false, true, false},
      {PixelFormat16bppARGB1555, 397319, 16, false, true, true},
      {PixelFormat24bppRGB, 137224, 24, false, true, false},
      {PixelFormat32bppRGB, 139273, 32, false, true, false},
      {PixelFormat32bppARGB, 2498570, 32, false, true, true},
      {PixelFormat32bppPARGB, 925707, 32, false, true, true},
      {PixelFormat48bppRGB, 1060876, 48, false, false, false},
      {PixelFormat64bppARGB, 3424269, 64, false, false, true},
      {PixelFormat64bppPARGB, 1851406, 64, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.format));
    EXPECT_EQ(c.format, c.published);
    EXPECT_EQ(GetPixelFormatSize(c.format), c.bits);
    EXPECT_EQ((c.format & PixelFormatIndexed) != 0, c.indexed);
    EXPECT_EQ((c.format & PixelFormatGDI) != 0, c.gdi);
    EXPECT_EQ((c.format & PixelFormatAlpha) != 0, c.alpha);
    EXPECT_TRUE(IsKnownPixelFormat(c.format));
  }
  EXPECT_EQ(PixelFormatIndexed, 65536u);
  EXPECT_EQ(PixelFormatGDI, 131072u);
  EXPECT_EQ(PixelFormatAlpha, 262144u);
  EXPECT_EQ(PixelFormatPAlpha, 524288u);
  // One less than PixelFormat32bppRGB (0x22009), with the same size and flag, so recognising a
  // format takes the whole value.
  EXPECT_FALSE(IsKnownPixelFormat(0x22008));
}

}  // namespace
}  // namespace imaging
