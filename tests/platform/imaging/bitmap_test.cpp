// Bitmaps over caller memory, drawing one bitmap into another (how the overlay loader fills a
// DIB section), palettes and row locks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gdi/dib_section.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"

namespace imaging {
namespace {

using platform::Status;

// Passes no memory and a stride of 0, leaving both to the bitmap. The check is an EXPECT because
// gtest's ASSERT macros cannot return from a function that has a result.
std::unique_ptr<Bitmap> Make(int width, int height, PixelFormat format) {
  std::unique_ptr<Bitmap> b;
  EXPECT_EQ(Bitmap::FromScan0(width, height, 0, format, nullptr, &b), Ok);
  return b;
}

// Writes `bytes` (one pixel's worth, in the bitmap's format) to pixel (x, y).
void Put(Bitmap& b, int x, int y, const std::vector<std::uint8_t>& bytes) {
  // Locks just the one pixel, in the bitmap's own format, because LockBits refuses any other
  // format. The copy length is that of `bytes`, so a caller that passes more than one pixel's
  // worth would write past the locked pixel.
  BitmapData d;
  ASSERT_EQ(b.LockBits(Rect{x, y, 1, 1}, ImageLockModeWrite, b.GetPixelFormat(), &d), Ok);
  std::memcpy(d.scan0, bytes.data(), bytes.size());
  b.UnlockBits(&d);
}

TEST(BitmapDrawing, IntoBottomUpMemoryThroughANegativeStride) {
  // The loader wraps a bottom-up DIB section: its top row is the last in memory.
  auto section = gdi::DibSection::Create(gdi::MakeHeader(3, 2, 24));
  // Row(0) is the top row, which lies last in memory, and the negative stride steps back from
  // there to the row below it. A positive stride from the same address would run off the end of
  // the section.
  std::unique_ptr<Bitmap> wrapper;
  ASSERT_EQ(Bitmap::FromScan0(3, 2, -section->Stride(), PixelFormat24bppRGB, section->Row(0), &wrapper), Ok);
  auto picture = Make(3, 2, PixelFormat32bppRGB);
  Put(*picture, 0, 0, {1, 2, 3, 0});
  Put(*picture, 2, 1, {7, 8, 9, 0});
  ASSERT_EQ(Graphics::FromImage(wrapper.get())->DrawImage(picture.get(), 0, 0), Ok);
  // With two rows, one stride past the start of the section is the second row in memory, which is
  // the top row of the picture. In the row before it, the pixel at x = 2 starts at byte 2 * 3 = 6.
  const std::uint8_t* lastInMemory = section->Bits() + section->Stride();
  EXPECT_EQ(0, std::memcmp(lastInMemory, "\x01\x02\x03", 3));        // top-left pixel
  EXPECT_EQ(0, std::memcmp(section->Bits() + 6, "\x07\x08\x09", 3));  // bottom-right, first row in memory
}

// Each case draws one pixel onto an empty target, so the result shows the conversion alone. Bytes
// stand in memory order, blue first, and wider values low byte first: {0x1F, 0x42} is 0x421F,
// which holds blue 31, green 16 and red 16, and 16 widens to 16 * 8 + 16 / 4 = 132. Into PARGB the
// colours are scaled by alpha: 200 * 51 / 255 = 40.
TEST(BitmapDrawing, ConvertsEachSourceIntoEachTarget) {
  struct Case {
    const char* name;
    PixelFormat source;
    std::vector<std::uint8_t> pixel;  // in the source format
    PixelFormat target;
    std::vector<std::uint8_t> want;   // in the target format, over a zeroed target
  } cases[] = {
      // A premultiplied pixel comes out straight: (40, 80, 120) at alpha 128.
      {"PARGB into ARGB", PixelFormat32bppPARGB, {20, 40, 60, 128}, PixelFormat32bppARGB, {40, 80, 120, 128}},
      // 16-bit channels are rounded to 8 bits: 0x1388 = 5000 → 19, 0xF05F → 239, alpha 0x8000 → 128.
      {"64bppARGB into ARGB", PixelFormat64bppARGB, {0x88, 0x13, 0x5F, 0xF0, 0, 0, 0, 0x80}, PixelFormat32bppARGB,
       {19, 239, 0, 128}},
      {"48bppRGB into RGB", PixelFormat48bppRGB, {0xFF, 0xFF, 0x80, 0x80, 0x7F, 0}, PixelFormat32bppRGB,
       {255, 128, 0, 255}},
      // The fourth byte of 32bppRGB says "opaque".
      {"16-bit gray into RGB", PixelFormat16bppGrayScale, {0x00, 0x40}, PixelFormat32bppRGB, {64, 64, 64, 255}},
      // 5-bit channels are widened by repeating their top bits: 31 → 255, 16 → 132.
      {"555 into 24 bits", PixelFormat16bppRGB555, {0x1F, 0x42}, PixelFormat24bppRGB, {255, 132, 132}},
      {"565 into 24 bits", PixelFormat16bppRGB565, {0x1F, 0xF8}, PixelFormat24bppRGB, {255, 0, 255}},
      {"ARGB into PARGB", PixelFormat32bppARGB, {200, 100, 50, 51}, PixelFormat32bppPARGB, {40, 20, 10, 51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = Make(1, 1, c.source);
    Put(*source, 0, 0, c.pixel);
    auto target = Make(1, 1, c.target);
    auto graphics = Graphics::FromImage(target.get());
    ASSERT_TRUE(graphics);
    ASSERT_EQ(graphics->DrawImage(source.get(), 0, 0), Ok);
    BitmapData d;
    // The result is read in the target's own format, so the lock adds no conversion of its own to
    // the bytes compared.
    ASSERT_EQ(target->LockBits(Rect{0, 0, 1, 1}, ImageLockModeRead, c.target, &d), Ok);
    EXPECT_EQ(std::vector<std::uint8_t>(d.scan0, d.scan0 + c.want.size()), c.want);
    target->UnlockBits(&d);
  }
}

TEST(BitmapDrawing, OverATranslucentTargetTheAlphasCompose) {
  // Source over when the target has alpha too: a = as + ad(1 − as), colour weighted by both.
  auto source = Make(1, 1, PixelFormat32bppARGB);
  Put(*source, 0, 0, {200, 0, 100, 128});
  auto target = Make(1, 1, PixelFormat32bppARGB);
  Put(*target, 0, 0, {0, 200, 100, 102});
  ASSERT_EQ(Graphics::FromImage(target.get())->DrawImage(source.get(), 0, 0), Ok);
  // Here as is about 0.502 and ad is 0.4, which makes a about 0.701. The first channel becomes
  // about 143, the second about 57, and the third stays 100 because both pixels have 100 there.
  // The alpha comes to about 179.
  const double as = 128 / 255.0, ad = 102 / 255.0, a = as + ad * (1 - as);
  const double want[3] = {(200 * as + 0 * ad * (1 - as)) / a, (0 * as + 200 * ad * (1 - as)) / a,
                          (100 * as + 100 * ad * (1 - as)) / a};
  BitmapData d;
  ASSERT_EQ(target->LockBits(Rect{0, 0, 1, 1}, ImageLockModeRead, PixelFormat32bppARGB, &d), Ok);
  // One level of tolerance leaves room for rounding to whole numbers on the way.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.scan0[c], want[c], 1.0) << "channel " << c;
  EXPECT_NEAR(d.scan0[3], a * 255, 1.0);
  target->UnlockBits(&d);
}

// The refused formats are refused only as targets: 16-bit gray, 555, 48-bit and 64-bit bitmaps
// serve as sources in the conversion test above.
TEST(BitmapDrawing, OnlyDrawableFormatsTakeASurface) {
  for (PixelFormat f : {PixelFormat1bppIndexed, PixelFormat8bppIndexed, PixelFormat16bppGrayScale,
                        PixelFormat16bppRGB555, PixelFormat48bppRGB, PixelFormat64bppARGB}) {
    auto b = Make(2, 2, f);
    EXPECT_EQ(Graphics::FromImage(b.get()), nullptr) << PixelFormatName(f);
  }
  for (PixelFormat f : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
    auto b = Make(2, 2, f);
    EXPECT_NE(Graphics::FromImage(b.get()), nullptr) << PixelFormatName(f);
  }
}

TEST(BitmapLocks, OwnFormatOnlyOneAtATimeInsideTheBitmap) {
  // At one bit per pixel a row of 16 pixels is two bytes, so a lock can start at x = 0 or x = 8
  // but not at x = 3, which has no address of its own. The edge cases miss by one: 8 + 9 = 17
  // columns of 16, and 1 + 4 = 5 rows of 4.
  auto b = Make(16, 4, PixelFormat1bppIndexed);
  BitmapData d;
  struct Case {
    const char* name;
    Rect rect;
    unsigned flags;
    PixelFormat format;
    Status want;
  } cases[] = {
      {"whole, own format", {0, 0, 16, 4}, ImageLockModeRead, PixelFormat1bppIndexed, Ok},
      {"another format", {0, 0, 16, 4}, ImageLockModeRead, PixelFormat32bppARGB, InvalidParameter},
      {"no mode", {0, 0, 16, 4}, 0, PixelFormat1bppIndexed, InvalidParameter},
      {"past the right edge", {1 * 8, 0, 9, 4}, ImageLockModeRead, PixelFormat1bppIndexed, InvalidParameter},
      {"past the bottom", {0, 1, 16, 4}, ImageLockModeRead, PixelFormat1bppIndexed, InvalidParameter},
      {"negative", {0, -1, 16, 1}, ImageLockModeRead, PixelFormat1bppIndexed, InvalidParameter},
      {"empty", {0, 0, 0, 4}, ImageLockModeRead, PixelFormat1bppIndexed, InvalidParameter},
      {"starting inside a byte", {3, 0, 8, 1}, ImageLockModeRead, PixelFormat1bppIndexed, InvalidParameter},
      {"on a byte", {8, 2, 8, 2}, ImageLockModeRead, PixelFormat1bppIndexed, Ok},
  };
  for (const Case& c : cases) {
    // A refused lock must leave the bitmap unlocked, or the last case, which follows several
    // refusals, could not succeed.
    EXPECT_EQ(b->LockBits(c.rect, c.flags, c.format, &d), c.want) << c.name;
    if (c.want == Ok) {
      // The first lock is still held here; it has to be released before the next case can take its
      // own.
      EXPECT_EQ(b->LockBits(c.rect, c.flags, c.format, &d), WrongState) << c.name << ": second lock";
      EXPECT_EQ(b->UnlockBits(&d), Ok);
    }
  }
  // Every successful lock was released in the loop, so there is none left to release.
  EXPECT_EQ(b->UnlockBits(&d), WrongState);
}

TEST(BitmapPalette, SizeAndFetchAndLimits) {
  auto b = Make(2, 2, PixelFormat4bppIndexed);
  ColorPalette p;
  // Four bits can index 16 entries, so SetPalette accepts the 20 but keeps the first 16.
  p.count = 20;  // more than 4 bits index
  for (std::uint32_t i = 0; i < 20; ++i) p.entries[i] = 0xFF000000u | i;
  ASSERT_EQ(b->SetPalette(p), Ok);
  EXPECT_EQ(b->GetPaletteSize(), PaletteBytes(16));
  ColorPalette out;
  // One byte less than the palette needs is refused.
  EXPECT_EQ(b->GetPalette(&out, PaletteBytes(16) - 1), InsufficientBuffer);
  ASSERT_EQ(b->GetPalette(&out, b->GetPaletteSize()), Ok);
  EXPECT_EQ(out.count, 16u);
  EXPECT_EQ(out.entries[15], 0xFF00000Fu);
  // Entry 16 was 0xFF000010 in the palette that was set; a zero here shows that the cut entries do
  // not come back.
  EXPECT_EQ(out.entries[16], 0u);
  auto rgb = Make(2, 2, PixelFormat24bppRGB);
  EXPECT_EQ(rgb->SetPalette(p), InvalidParameter);
  EXPECT_EQ(rgb->GetPaletteSize(), PaletteBytes(0));
}

TEST(BitmapMemory, SizesOverTheLimitAndBadArgumentsAreRefused) {
  std::unique_ptr<Bitmap> b;
  EXPECT_EQ(Bitmap::FromScan0(100000, 100000, 0, PixelFormat32bppARGB, nullptr, &b), OutOfMemory);
  // This size is close to 2^65 bytes, more than 64 bits hold, so a plain product would wrap round
  // to something that might look acceptable.
  EXPECT_EQ(Bitmap::FromScan0(0x7FFFFFFF, 0x7FFFFFFF, 0, PixelFormat64bppARGB, nullptr, &b), OutOfMemory);
  EXPECT_EQ(Bitmap::FromScan0(0, 1, 0, PixelFormat32bppARGB, nullptr, &b), InvalidParameter);
  EXPECT_EQ(Bitmap::FromScan0(1, 1, 0, 0x12345, nullptr, &b), InvalidParameter);
  std::uint8_t memory[16];
  // A stride shorter than a row would make rows overlap.
  EXPECT_EQ(Bitmap::FromScan0(2, 2, 4, PixelFormat24bppRGB, memory, &b), InvalidParameter);
  // None of the refused calls may leave a bitmap behind.
  EXPECT_EQ(b, nullptr);
}

}  // namespace
}  // namespace imaging
