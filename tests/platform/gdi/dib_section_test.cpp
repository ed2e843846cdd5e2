/*
 * Checks how DIB sections lay out, create and copy their pixels: padded strides, row order, colour
 * tables and refused headers. Sections come from Create, which owns fresh zeroed pixels, or from
 * Wrap, which views a buffer of the caller. GetDIBits then copies rows out of either kind into a
 * layout described by a second header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/failpoints.h"
#include "platform/gdi/dib_section.h"

namespace gdi {
namespace {

TEST(DibStride, RowsAreRoundedUpToFourBytes) {
  struct Case { int width, bits; std::int64_t stride; };
  // A row's bits are rounded up to whole 32-bit units: 321 pixels of 24 bits take 963 bytes and
  // become 964, and 33 pixels of 1 bit need 5 bytes and become 8.
  for (Case c : {Case{1, 24, 4}, Case{4, 24, 12}, Case{5, 24, 16}, Case{320, 24, 960}, Case{321, 24, 964},
                 Case{1, 1, 4}, Case{33, 1, 8}, Case{3, 4, 4}, Case{9, 8, 12}, Case{3, 16, 8}, Case{1, 32, 4}}) {
    EXPECT_EQ(DibStride(c.width, c.bits), c.stride) << c.width << "x" << c.bits;
  }
  // Five pixels take 15 bytes, padded to 16, and two rows make 32.
  EXPECT_EQ(MakeHeader(5, 2, 24).biSizeImage, 32u);
}

TEST(DibSection, CreateRefusesUnusableHeadersAndHugeImages) {
  EXPECT_EQ(DibSection::Create(MakeHeader(0, 10, 24)), nullptr);
  EXPECT_EQ(DibSection::Create(MakeHeader(10, 0, 24)), nullptr);
  EXPECT_EQ(DibSection::Create(MakeHeader(10, 10, 12)), nullptr);
  EXPECT_EQ(DibSection::Create(MakeHeader(100000, 100000, 32)), nullptr);  // 40 GB
  BitmapInfoHeader compressed = MakeHeader(10, 10, 24);
  compressed.biCompression = 0x47504A4D;  // MJPG
  EXPECT_EQ(DibSection::Create(compressed), nullptr);
}

TEST(DibSection, RowsFollowTheStorageOrder) {
  auto bottomUp = DibSection::Create(MakeHeader(2, 3, 24));
  ASSERT_NE(bottomUp, nullptr);
  // Two 24-bit pixels take 6 bytes, padded to a stride of 8, so the top of three rows starts at
  // byte 16.
  EXPECT_EQ(bottomUp->Row(0), bottomUp->Bits() + 2 * 8);  // top row stored last
  auto topDown = DibSection::Create(MakeHeader(2, -3, 24));
  ASSERT_NE(topDown, nullptr);
  EXPECT_EQ(topDown->Row(0), topDown->Bits());
  EXPECT_EQ(topDown->Height(), 3);
  // Fresh pixels are zero.
  for (std::int64_t i = 0; i < bottomUp->ImageSize(); ++i) ASSERT_EQ(bottomUp->Bits()[i], 0);
}

TEST(DibSection, ColorTableHas256EntriesForPaletteDepths) {
  RgbQuad two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  // Only two entries are supplied; the other 254 must read as zero.
  auto s = DibSection::Create(MakeHeader(4, 4, 8), two, 2);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->ColorTable(), nullptr);
  EXPECT_EQ(s->ColorTable()[1].rgbRed, 6);
  EXPECT_EQ(s->ColorTable()[255].rgbRed, 0);
  RgbQuad ten[10] = {};
  // Entries 250 to 255 exist, so six of the ten are stored and the count returned is 6.
  EXPECT_EQ(s->SetColorTable(250, 10, ten), 6);  // clipped to the table
  EXPECT_EQ(DibSection::Create(MakeHeader(4, 4, 24))->ColorTable(), nullptr);
}

TEST(DibSection, FailpointMakesCreationFailOnce) {
  // The armed failpoint is used up by the first Create, so the second, with the same header,
  // succeeds.
  platform::ArmFailpoint(platform::Failpoint::CreateDibSection);
  EXPECT_EQ(DibSection::Create(MakeHeader(4, 4, 24)), nullptr);
  EXPECT_NE(DibSection::Create(MakeHeader(4, 4, 24)), nullptr);
}

TEST(GetDIBits, CopiesBottomUpRowsAndSkipsAViewOntoItsOwnBuffer) {
  auto s = DibSection::Create(MakeHeader(5, 2, 24));
  ASSERT_NE(s, nullptr);
  s->Row(0)[0] = 0xAA;  // top-left blue
  // The last of five pixels starts at byte 12, and its red is two bytes further on.
  s->Row(1)[14] = 0xBB;  // bottom-right red
  // The 0x11 fill shows which bytes the copy leaves alone.
  std::vector<std::uint8_t> out(32, 0x11);
  ASSERT_EQ(GetDIBits(*s, 0, 2, out.data(), MakeHeader(5, 2, 24)), 2);
  EXPECT_EQ(out[16], 0xAA);  // top row is the last stored row
  EXPECT_EQ(out[14], 0xBB);
  EXPECT_EQ(out[15], 0x11);  // padding is not written

  // A section over the buffer itself: nothing to copy, nothing changes.
  std::vector<std::uint8_t> frame(32);
  // Every byte differs, so a row moved or swapped within the shared buffer would show in the
  // comparison.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
  auto view = DibSection::Wrap(MakeHeader(5, 2, 24), frame.data());
  ASSERT_NE(view, nullptr);
  std::vector<std::uint8_t> before = frame;
  EXPECT_EQ(GetDIBits(*view, 0, 2, frame.data(), MakeHeader(5, 2, 24)), 2);
  EXPECT_EQ(frame, before);

  // 32-bit out of a 24-bit section, top-down.
  std::vector<std::uint8_t> wide(5 * 2 * 4);
  // The rows are now 20 bytes each with the top one first, so the top-left blue lands at byte 0,
  // and the added fourth byte is zero.
  ASSERT_EQ(GetDIBits(*s, 0, 2, wide.data(), MakeHeader(5, -2, 32)), 2);
  EXPECT_EQ(wide[0], 0xAA);
  EXPECT_EQ(wide[3], 0);
  // A header of another size is refused.
  EXPECT_EQ(GetDIBits(*s, 0, 2, wide.data(), MakeHeader(4, 2, 24)), 0);
}

}  // namespace
}  // namespace gdi
