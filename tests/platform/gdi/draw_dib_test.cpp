/*
 * Builds small packed DIBs in memory, draws them through DrawDib into a 24-bit section and reads
 * the pixels back as COLORREFs. MakePacked lays out the picture and DrawInto24 runs it through
 * Open, Begin and Draw, so one expected list of colours serves nearly every depth. Further tests
 * cover clipping, refused stretching, compressed input and a failing Open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/failpoints.h"
#include "platform/gdi/draw_dib.h"

namespace gdi {
namespace {

// A packed DIB built in memory: header, colour table, rows.
struct Packed {
  std::vector<std::uint8_t> bytes;
  // The pointer leads into bytes, so it holds only until that vector is resized or destroyed.
  BitmapInfoHeader* header() { return reinterpret_cast<BitmapInfoHeader*>(bytes.data()); }
};

// Rows are given top first whatever the sign of height, and the function stores them in the order
// that sign asks for. A row may be shorter than the stride but not longer, since its whole length
// is copied.
Packed MakePacked(int width, int height, int bits, std::vector<std::uint32_t> table, std::uint32_t compression,
                  const std::vector<std::vector<std::uint8_t>>& rowsTopFirst) {
  BitmapInfoHeader h = MakeHeader(width, height, bits);
  h.biCompression = compression;
  // With BI_BITFIELDS the table holds the three channel masks, not colours, so no palette entries
  // are counted even though the 12 bytes still precede the pixels.
  h.biClrUsed = compression == BI_BITFIELDS ? 0 : static_cast<std::uint32_t>(table.size());
  const auto stride = static_cast<size_t>(DibStride(width, bits));
  const int rows = std::abs(height);
  Packed p;
  // The resize zero-fills, which leaves the rows' padding at zero.
  p.bytes.resize(40 + table.size() * 4 + stride * static_cast<size_t>(rows));
  std::memcpy(p.bytes.data(), &h, 40);
  if (!table.empty()) std::memcpy(p.bytes.data() + 40, table.data(), table.size() * 4);
  std::uint8_t* bits0 = p.bytes.data() + 40 + table.size() * 4;
  for (int y = 0; y < rows; ++y) {
    // A positive height means bottom-up storage: with two rows, the top one goes to stored row 1.
    int stored = height < 0 ? y : rows - 1 - y;
    std::memcpy(bits0 + static_cast<size_t>(stored) * stride, rowsTopFirst[static_cast<size_t>(y)].data(),
                rowsTopFirst[static_cast<size_t>(y)].size());
  }
  return p;
}

// Draws the picture into a fresh 24-bit section and returns its pixels, top row first.
std::vector<COLORREF> DrawInto24(Packed& p, int width, int height) {
  auto section = DibSection::Create(MakeHeader(width, height, 24));
  auto dc = DeviceContext::CreateCompatible();
  dc->SelectObject(section.get());
  auto dd = DrawDib::Open();
  EXPECT_TRUE(dd->Begin(dc.get(), 0, 0, p.header(), 0, 0, 0));
  // The null pixel pointer leaves Draw to find the rows behind the header and table in the packed
  // DIB.
  EXPECT_TRUE(dd->Draw(dc.get(), 0, 0, width, height, p.header(), nullptr, 0, 0, width, height, DDF_JUSTDRAWIT));
  std::vector<COLORREF> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(dc->GetPixel(x, y));
  return out;
}

TEST(DrawDib, ConvertsEveryUncompressedDepthToTheSection) {
  const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255), white = RGB(255, 255, 255);
  struct Case {
    const char* name;
    Packed dib;
  };
  std::vector<Case> cases;
  // 8-bit palette: entries are B, G, R, 0.
  cases.push_back({"8-bit", MakePacked(2, 2, 8, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF}, BI_RGB,
                                       {{0, 1}, {2, 3}})});
  // The high four bits are the left pixel, so 0x01 is entry 0 followed by entry 1.
  cases.push_back({"4-bit", MakePacked(2, 2, 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF}, BI_RGB,
                                       {{0x01}, {0x23}})});
  // The highest bit is the leftmost pixel: 0x40 gives entries 0 and 1, 0xC0 gives 1 and 1. With
  // two colours this case needs its own expected list, chosen by name below.
  cases.push_back({"1-bit top-down", MakePacked(2, -2, 1, {0x00FF0000, 0x00FFFFFF}, BI_RGB, {{0x40}, {0xC0}})});
  // 16-bit 555: red 0x7C00, green 0x03E0, blue 0x001F.
  cases.push_back({"16-bit 555", MakePacked(2, 2, 16, {}, BI_RGB, {{0x00, 0x7C, 0xE0, 0x03}, {0x1F, 0x00, 0xFF, 0x7F}})});
  // 16-bit 565 bit fields.
  cases.push_back({"16-bit 565", MakePacked(2, 2, 16, {0xF800, 0x07E0, 0x001F}, BI_BITFIELDS,
                                            {{0x00, 0xF8, 0xE0, 0x07}, {0x1F, 0x00, 0xFF, 0xFF}})});
  cases.push_back({"24-bit", MakePacked(2, 2, 24, {}, BI_RGB, {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}})});
  // The fourth byte of each pixel is 9, which must not affect the colour.
  cases.push_back({"32-bit top-down", MakePacked(2, -2, 32, {}, BI_RGB,
                                                 {{0, 0, 255, 9, 0, 255, 0, 9}, {255, 0, 0, 9, 255, 255, 255, 9}})});
  for (auto& c : cases) {
    std::vector<COLORREF> got = DrawInto24(c.dib, 2, 2);
    if (std::string(c.name) == "1-bit top-down") {
      EXPECT_EQ(got, (std::vector<COLORREF>{red, white, white, white})) << c.name;
    } else {
      EXPECT_EQ(got, (std::vector<COLORREF>{red, green, blue, white})) << c.name;
    }
  }
}

TEST(DrawDib, ClipsToTheSectionAndRefusesStretching) {
  Packed p = MakePacked(3, 1, 24, {}, BI_RGB, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
  auto section = DibSection::Create(MakeHeader(2, 2, 24));
  auto dc = DeviceContext::CreateCompatible();
  dc->SelectObject(section.get());
  auto dd = DrawDib::Open();
  // At (1, 1) on a 2 by 2 section only the first of three pixels fits. Its bytes 1, 2, 3 are blue,
  // green, red, hence RGB(3, 2, 1).
  EXPECT_TRUE(dd->Draw(dc.get(), 1, 1, 3, 1, p.header(), nullptr, 0, 0, 3, 1, 0));
  EXPECT_EQ(dc->GetPixel(1, 1), RGB(3, 2, 1));
  EXPECT_EQ(dc->GetPixel(0, 1), RGB(0, 0, 0));
  // The target is 6 by 2 for a 3 by 1 source, so drawing it would need scaling.
  EXPECT_FALSE(dd->Draw(dc.get(), 0, 0, 6, 2, p.header(), nullptr, 0, 0, 3, 1, 0));
}

TEST(DrawDib, RefusesCompressedPicturesAndHonoursItsFailpoint) {
  Packed p = MakePacked(2, 2, 24, {}, BI_RGB, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}});
  // Only the compression code changes; size, depth and rows stay valid, so the refusal can come
  // from nothing else.
  p.header()->biCompression = 0x47504A4D;
  auto section = DibSection::Create(MakeHeader(2, 2, 24));
  auto dc = DeviceContext::CreateCompatible();
  dc->SelectObject(section.get());
  EXPECT_FALSE(DrawDib::Open()->Draw(dc.get(), 0, 0, 2, 2, p.header(), nullptr, 0, 0, 2, 2, 0));
  // It is armed only after the Open above, because the next Open uses it up.
  platform::ArmFailpoint(platform::Failpoint::DrawDibOpen);
  EXPECT_EQ(DrawDib::Open(), nullptr);
  EXPECT_NE(DrawDib::Open(), nullptr);
}

}  // namespace
}  // namespace gdi
