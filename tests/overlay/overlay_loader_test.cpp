// OverlayImage::LoadFromFile: each kind of file → its decoded pixel format → the DIB section
// that results (depth, colour table, rows), checked against ffmpeg's decoding of the file; the
// failures; the record's hold on the imaging services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "image_fixtures.h"
#include "overlay/overlay_image.h"
#include "platform/failpoints.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/wide_path.h"
#include "support/temp_dir.h"

namespace overlay {
namespace {

using imagetest::Kind;
using imagetest::kHeight;
using imagetest::kWidth;
using namespace imaging;

class OverlayLoader : public testing::Test {
 protected:
  void SetUp() override { OverlayImage::Instance().ResetForTests(); }
  void TearDown() override {
    platform::DisarmFailpoints();
    OverlayImage::Instance().ResetForTests();
  }
  OverlayImage& record = OverlayImage::Instance();
};

// How the DIB's rows are checked.
enum class Content {
  FileRows,  // the section's memory is the BMP file's pixel array, byte for byte
  Bgra,      // 32 bits: B, G, R, A equal ffmpeg's bgra (alpha kept as it was)
  Bgr,       // 24 bits: equal ffmpeg's bgr24 within the tolerance
  Opaque,    // 32 bits drawn without alpha: B, G, R within the tolerance of ffmpeg's, the fourth 255
  Straight,  // 32 bits drawn with alpha: alpha within the tolerance, colours too where alpha ≥ 64
  Indexed,   // up to 8 bits: each pixel's colour-table entry has ffmpeg's colour
};

struct LoadCase {
  Kind kind;
  const char* name;
  PixelFormat decoded;
  int depth;
  Content content;
  int tolerance = 0;
};

const LoadCase kCases[] = {
    {Kind::RgbaPng, "RGBA PNG", PixelFormat32bppARGB, 32, Content::Bgra},
    {Kind::GrayAlphaPng, "gray+alpha PNG", PixelFormat32bppARGB, 32, Content::Bgra},
    {Kind::RgbaWebp, "RGBA WebP", PixelFormat32bppARGB, 32, Content::Bgra},
    {Kind::RgbaTga, "RGBA TGA", PixelFormat32bppARGB, 32, Content::Bgra},
    {Kind::Bmp32, "32-bit BMP", PixelFormat32bppRGB, 32, Content::Opaque},
    {Kind::RgbPng, "RGB PNG", PixelFormat24bppRGB, 24, Content::Bgr},
    {Kind::Jpeg, "JPEG", PixelFormat24bppRGB, 24, Content::Bgr, 2},
    {Kind::Bmp24, "24-bit BMP", PixelFormat24bppRGB, 24, Content::FileRows},
    {Kind::Bmp16, "16-bit BMP", PixelFormat16bppRGB555, 16, Content::FileRows},
    {Kind::Bmp8, "8-bit BMP", PixelFormat8bppIndexed, 8, Content::FileRows},
    {Kind::Bmp4, "4-bit BMP", PixelFormat4bppIndexed, 4, Content::FileRows},
    // Qt hands 1-bit pictures over with white at index 0: same colours, other bits than the file's.
    {Kind::Bmp1, "1-bit BMP", PixelFormat1bppIndexed, 1, Content::Indexed},
    {Kind::PalettePng, "palette PNG with tRNS", PixelFormat8bppIndexed, 8, Content::Indexed},
    {Kind::Gif, "GIF", PixelFormat8bppIndexed, 8, Content::Indexed},
    {Kind::Gray8Png, "8-bit gray PNG", PixelFormat8bppIndexed, 8, Content::Indexed},
    {Kind::MonoPng, "1-bit PNG", PixelFormat1bppIndexed, 1, Content::Indexed},
    {Kind::RgbaTiff, "RGBA TIFF (premultiplied)", PixelFormat32bppPARGB, 32, Content::Straight, 2},
    {Kind::Rgba64Png, "16-bit RGBA PNG", PixelFormat64bppARGB, 32, Content::Straight, 1},
    {Kind::Gray16Png, "16-bit gray PNG", PixelFormat16bppGrayScale, 32, Content::Opaque, 1},
    {Kind::Rgb48Png, "16-bit RGB PNG", PixelFormat48bppRGB, 32, Content::Opaque, 1},
};

PixelFormat DecodedFormat(const std::string& path) {
  EXPECT_EQ(ImagingStartup::Instance().Start(), Ok);
  platform::Status s = Ok;
  std::unique_ptr<Bitmap> b = imagetest::Decode(path, &s);
  return s == Ok ? b->GetPixelFormat() : PixelFormatUndefined;
}

unsigned Bits(const std::uint8_t* row, int x, int depth) {
  switch (depth) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return row[x];
  }
}

void CheckSection(const LoadCase& c, const std::string& path, const gdi::DibSection& dib) {
  const gdi::BitmapInfoHeader& h = dib.Header();
  EXPECT_EQ(h.biWidth, kWidth);
  EXPECT_EQ(h.biHeight, kHeight) << "positive: rows stored bottom-up";
  EXPECT_EQ(h.biBitCount, c.depth);
  EXPECT_EQ(h.biCompression, gdi::BI_RGB);
  const std::int64_t stride = ((static_cast<std::int64_t>(c.depth) * kWidth + 31) / 32) * 4;
  ASSERT_EQ(dib.Stride(), stride);
  // The picture's top row is the last row in memory.
  auto row = [&](int y) { return dib.Bits() + (kHeight - 1 - y) * stride; };

  if (c.depth <= 8) {
    ASSERT_NE(dib.ColorTable(), nullptr);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(dib.ColorTable()[i].rgbReserved, 0) << "the palette's alpha is dropped";
  }

  const std::string file = imagetest::FileBytes(path);
  std::string expected;
  switch (c.content) {
    case Content::FileRows: expected = file; break;
    case Content::Bgra: case Content::Straight: case Content::Indexed: expected = imagetest::FfmpegPixels(path, "bgra"); break;
    case Content::Bgr: case Content::Opaque: expected = imagetest::FfmpegPixels(path, "bgr24"); break;
  }
  const auto* e = reinterpret_cast<const std::uint8_t*>(expected.data());

  if (c.content == Content::FileRows) {
    // Rows bottom-up from the header's offset, padded to 4 bytes: the DIB's very layout.
    const auto* f = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::uint32_t offset = f[10] | f[11] << 8 | f[12] << 16 | static_cast<std::uint32_t>(f[13]) << 24;
    const size_t used = (static_cast<size_t>(kWidth) * static_cast<size_t>(c.depth) + 7) / 8;
    for (int y = 0; y < kHeight; ++y)
      EXPECT_EQ(0, std::memcmp(row(y), f + offset + static_cast<size_t>(kHeight - 1 - y) * static_cast<size_t>(stride), used))
          << "row " << y;
    if (c.depth <= 8) {  // the colour table is the file's
      const int entries = 1 << c.depth;
      for (int i = 0; i < entries && 54 + 4 * i + 3 < static_cast<int>(file.size()); ++i) {
        EXPECT_EQ(dib.ColorTable()[i].rgbBlue, f[54 + 4 * i]) << "entry " << i;
        EXPECT_EQ(dib.ColorTable()[i].rgbGreen, f[54 + 4 * i + 1]) << "entry " << i;
        EXPECT_EQ(dib.ColorTable()[i].rgbRed, f[54 + 4 * i + 2]) << "entry " << i;
      }
    }
    return;
  }

  int failures = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>(y * kWidth + x);
      const std::uint8_t* p = row(y) + x * c.depth / 8;
      bool ok = true;
      switch (c.content) {
        case Content::Bgra: ok = std::memcmp(p, e + 4 * at, 4) == 0; break;
        case Content::Bgr:
        case Content::Opaque:
          for (int k = 0; k < 3; ++k) ok = ok && std::abs(p[k] - e[3 * at + k]) <= c.tolerance;
          if (c.content == Content::Opaque) ok = ok && p[3] == 255;
          break;
        case Content::Straight:
          ok = std::abs(p[3] - e[4 * at + 3]) <= c.tolerance;
          if (e[4 * at + 3] >= 64)
            for (int k = 0; k < 3; ++k) ok = ok && std::abs(p[k] - e[4 * at + k]) <= c.tolerance;
          break;
        case Content::Indexed: {
          const gdi::RgbQuad q = dib.ColorTable()[Bits(row(y), x, c.depth)];
          // Where the picture is transparent its colour is not defined.
          ok = e[4 * at + 3] == 0 || (q.rgbBlue == e[4 * at] && q.rgbGreen == e[4 * at + 1] && q.rgbRed == e[4 * at + 2]);
          break;
        }
        case Content::FileRows: break;
      }
      if (!ok && ++failures <= 5) ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ")";
    }
}

TEST_F(OverlayLoader, EachKindOfFileGivesTheDibItsFormatCallsFor) {
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = imagetest::Image(c.kind);
    ASSERT_EQ(DecodedFormat(path), c.decoded) << PixelFormatName(DecodedFormat(path));
    record.Clear();
    ASSERT_EQ(record.LoadFromFile(path.c_str()), S_OK);
    ASSERT_TRUE(record.bitmap);
    EXPECT_EQ(record.width, kWidth);
    EXPECT_EQ(record.height, kHeight);
    CheckSection(c, path, *record.bitmap);
  }
}

TEST_F(OverlayLoader, APaletteBecomesTheColourTableWithoutItsAlpha) {
  ASSERT_EQ(record.LoadFromFile(imagetest::Image(Kind::PalettePng).c_str()), S_OK);
  const auto& colors = imagetest::PaletteColors();
  const gdi::RgbQuad* table = record.bitmap->ColorTable();
  for (size_t i = 0; i < colors.size(); ++i) {
    EXPECT_EQ(table[i].rgbBlue, colors[i] & 0xFF) << i;
    EXPECT_EQ(table[i].rgbGreen, (colors[i] >> 8) & 0xFF) << i;
    EXPECT_EQ(table[i].rgbRed, (colors[i] >> 16) & 0xFF) << i;
    EXPECT_EQ(table[i].rgbReserved, 0) << i;
  }
  // The indices are the file's.
  const std::vector<std::uint8_t> indices = imagetest::PaletteIndices();
  for (int y = 0; y < kHeight; ++y)
    EXPECT_EQ(0, std::memcmp(record.bitmap->Row(y), &indices[static_cast<size_t>(y * kWidth)], kWidth)) << y;
}

TEST_F(OverlayLoader, FailuresReturnEFailAndLeaveTheRecordEmpty) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("text.png"), "not a picture");
  const std::string png = imagetest::FileBytes(imagetest::Image(Kind::RgbaPng));
  testsupport::WriteFile(dir.File("cut.png"), png.substr(0, png.size() / 2));
  const std::string good = imagetest::Image(Kind::RgbaPng);
  const struct {
    const char* name;
    std::string path;
    bool failDib = false;
  } cases[] = {
      {"missing file", dir.File("missing.png")},
      {"not an image", dir.File("text.png")},
      {"cut off", dir.File("cut.png")},
      {"a directory", dir.path()},
      {"an empty path", ""},
      {"not UTF-8", dir.path() + "/\xE9t\xE9.png"},
      {"no DIB section to be had", good, true},
  };
  for (const auto& c : cases) {
    if (c.failDib) platform::ArmFailpoint(platform::Failpoint::CreateDibSection);
    EXPECT_EQ(record.LoadFromFile(c.path.c_str()), E_FAIL) << c.name;
    EXPECT_FALSE(record.bitmap) << c.name;
    EXPECT_EQ(record.width, 0) << c.name;
    EXPECT_EQ(record.height, 0) << c.name;
  }
  EXPECT_EQ(record.LoadFromFile(nullptr), E_FAIL);
  EXPECT_EQ(record.LoadFromFile(good.c_str()), S_OK) << "the failpoint fired once only";
}

TEST_F(OverlayLoader, APathTooLongForWidePathIsRefused) {
  // The mix decodes the file again from `widePath`; a path that does not fit could not be
  // recorded, and the mix would draw another picture than the one shown.
  testsupport::TempDir dir;
  std::string path = dir.path();
  while (path.size() < 300) {
    path += "/" + std::string(60, 'd');
    mkdir(path.c_str(), 0700);
  }
  path += "/logo.png";
  testsupport::WriteFile(path, imagetest::FileBytes(imagetest::Image(Kind::RgbaPng)));
  ASSERT_EQ(testsupport::FileSize(path), static_cast<long long>(imagetest::FileBytes(imagetest::Image(Kind::RgbaPng)).size()));
  EXPECT_EQ(record.LoadFromFile(path.c_str()), E_FAIL);
  EXPECT_FALSE(record.bitmap);
}

TEST_F(OverlayLoader, TheRecordHoldsTheImagingServicesFromStartToExit) {
  ImagingStartup& services = ImagingStartup::Instance();
  EXPECT_FALSE(services.Running()) << "nothing starts them before the first load";
  EXPECT_EQ(services.Holders(), 1);
  ASSERT_EQ(record.LoadFromFile(imagetest::Image(Kind::RgbaPng).c_str()), S_OK);
  EXPECT_TRUE(services.Running());
  record.Release();  // at exit
  EXPECT_FALSE(record.bitmap);
  EXPECT_EQ(services.Holders(), 0);
  EXPECT_FALSE(services.Running()) << "the last holder gone, the services stop";
  record.Release();  // a second release does nothing
  EXPECT_EQ(services.Holders(), 0);
}

TEST_F(OverlayLoader, ClearEmptiesTheRecordButKeepsWidePath) {
  record.widePath[0] = u'x';
  ASSERT_EQ(record.LoadFromFile(imagetest::Image(Kind::RgbaPng).c_str()), S_OK);
  record.Clear();
  EXPECT_FALSE(record.bitmap);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.height, 0);
  EXPECT_EQ(record.widePath[0], u'x');
  record.Clear();  // twice is fine
}

}  // namespace
}  // namespace overlay
