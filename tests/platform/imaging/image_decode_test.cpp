// Decoding: every kind of file gets the pixel format of what it holds, its palette and its
// rows in that format, checked against ffmpeg's decoding of the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "image_fixtures.h"
#include "support/temp_dir.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/imaging_startup.h"

namespace imaging {
namespace {

using platform::Status;

using imagetest::Kind;
using imagetest::kHeight;
using imagetest::kWidth;

std::unique_ptr<Bitmap> Decode(const std::string& path, Status* status = nullptr) {
  EXPECT_EQ(ImagingStartup::Instance().Start(), Ok);
  return imagetest::Decode(path, status);
}

unsigned U16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// How the rows of a decoded picture are checked against ffmpeg's pixels.
enum class Rows {
  Bgra,           // 32 bits, straight alpha: bytes equal ffmpeg's bgra
  Premultiplied,  // 32 bits premultiplied: alpha equal, colours ffmpeg's times alpha, ±1
  Bgr,            // 24 bits: bytes equal ffmpeg's bgr24, within `tolerance`
  BgrX,           // 32 bits without alpha: B, G, R equal ffmpeg's bgr24
  Gray16,         // 16-bit levels equal ffmpeg's gray16le
  Bgr48,          // 16-bit B, G, R equal ffmpeg's bgr48le
  Bgra64,         // 16-bit B, G, R, A equal ffmpeg's rgba64le, reordered
  Palette,        // palette[index] equals ffmpeg's bgra (colour ignored where alpha is 0)
  FileRows,       // the rows are the BMP file's own pixel rows (read bottom-up from the file)
};

struct DecodeCase {
  Kind kind;
  const char* name;
  PixelFormat format;
  Rows rows;
  int tolerance = 0;
};

const DecodeCase kCases[] = {
    {Kind::RgbaPng, "RGBA PNG", PixelFormat32bppARGB, Rows::Bgra},
    {Kind::GrayAlphaPng, "gray+alpha PNG", PixelFormat32bppARGB, Rows::Bgra},
    {Kind::RgbaWebp, "lossless RGBA WebP", PixelFormat32bppARGB, Rows::Bgra},
    {Kind::RgbaTga, "RGBA TGA", PixelFormat32bppARGB, Rows::Bgra},
    {Kind::PngIco, "ICO holding a PNG", PixelFormat32bppARGB, Rows::Bgra},
    {Kind::RgbaTiff, "RGBA TIFF (Qt premultiplies)", PixelFormat32bppPARGB, Rows::Premultiplied},
    {Kind::RgbPng, "RGB PNG", PixelFormat24bppRGB, Rows::Bgr},
    {Kind::Bmp24, "24-bit BMP", PixelFormat24bppRGB, Rows::Bgr},
    {Kind::RgbTiff, "RGB TIFF", PixelFormat24bppRGB, Rows::Bgr},
    {Kind::Bmp16Masks565, "16-bit 5-6-5 BMP", PixelFormat24bppRGB, Rows::Bgr},
    {Kind::Jpeg, "JPEG (another decoder)", PixelFormat24bppRGB, Rows::Bgr, 2},
    {Kind::ProgressiveJpeg, "progressive JPEG", PixelFormat24bppRGB, Rows::Bgr, 2},
    {Kind::RestartJpeg, "JPEG with restart markers", PixelFormat24bppRGB, Rows::Bgr, 2},
    {Kind::Bmp32, "32-bit BMP", PixelFormat32bppRGB, Rows::BgrX},
    {Kind::Bmp16, "16-bit 5-5-5 BMP", PixelFormat16bppRGB555, Rows::FileRows},
    {Kind::Gray16Png, "16-bit gray PNG", PixelFormat16bppGrayScale, Rows::Gray16},
    {Kind::Rgb48Png, "16-bit RGB PNG", PixelFormat48bppRGB, Rows::Bgr48},
    {Kind::Rgba64Png, "16-bit RGBA PNG", PixelFormat64bppARGB, Rows::Bgra64},
    {Kind::PalettePng, "palette PNG with tRNS", PixelFormat8bppIndexed, Rows::Palette},
    {Kind::Gif, "GIF with a transparent index", PixelFormat8bppIndexed, Rows::Palette},
    {Kind::Gray8Png, "8-bit gray PNG", PixelFormat8bppIndexed, Rows::Palette},
    {Kind::Bmp8, "8-bit BMP", PixelFormat8bppIndexed, Rows::Palette},
    {Kind::Bmp4, "4-bit BMP", PixelFormat4bppIndexed, Rows::Palette},
    {Kind::MonoPng, "1-bit PNG", PixelFormat1bppIndexed, Rows::Palette},
    {Kind::Bmp1, "1-bit BMP", PixelFormat1bppIndexed, Rows::Palette},
};

int IndexAt(const std::uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return row[x];
  }
}

void CheckRows(const DecodeCase& c, const std::string& path, Bitmap& bitmap) {
  BitmapData locked;
  ASSERT_EQ(bitmap.LockBits(Rect{0, 0, kWidth, kHeight}, ImageLockModeRead, c.format, &locked), Ok);
  ASSERT_EQ(locked.pixelFormat, c.format);
  ColorPalette palette;
  ASSERT_EQ(bitmap.GetPalette(&palette, bitmap.GetPaletteSize()), Ok);

  std::string expected;
  switch (c.rows) {
    case Rows::Bgra: case Rows::Premultiplied: case Rows::Palette: expected = imagetest::FfmpegPixels(path, "bgra"); break;
    case Rows::Bgr: case Rows::BgrX: expected = imagetest::FfmpegPixels(path, "bgr24"); break;
    case Rows::Gray16: expected = imagetest::FfmpegPixels(path, "gray16le"); break;
    case Rows::Bgr48: expected = imagetest::FfmpegPixels(path, "bgr48le"); break;
    // (FFmpeg 5.1 garbles the conversion to bgra64le; rgba64le is a plain byte swap.)
    case Rows::Bgra64: expected = imagetest::FfmpegPixels(path, "rgba64le"); break;
    case Rows::FileRows: expected = imagetest::FileBytes(path); break;
  }
  ASSERT_FALSE(expected.empty());
  const auto* e = reinterpret_cast<const std::uint8_t*>(expected.data());
  const int bits = GetPixelFormatSize(c.format);

  int mismatches = 0;
  for (int y = 0; y < kHeight && mismatches < 5; ++y) {
    const std::uint8_t* row = locked.scan0 + y * locked.stride;
    for (int x = 0; x < kWidth && mismatches < 5; ++x) {
      const size_t at = static_cast<size_t>(y * kWidth + x);
      std::string what;
      switch (c.rows) {
        case Rows::Bgra:
          if (std::memcmp(row + 4 * x, e + 4 * at, 4) != 0) what = "bgra";
          break;
        case Rows::Premultiplied: {
          const unsigned a = e[4 * at + 3];
          if (row[4 * x + 3] != a) what = "alpha";
          for (int k = 0; k < 3; ++k)
            if (std::abs(row[4 * x + k] - static_cast<int>((e[4 * at + k] * a + 127) / 255)) > 1) what = "colour";
          break;
        }
        case Rows::Bgr:
          for (int k = 0; k < 3; ++k)
            if (std::abs(row[3 * x + k] - e[3 * at + k]) > c.tolerance) what = "bgr";
          break;
        case Rows::BgrX:
          if (std::memcmp(row + 4 * x, e + 3 * at, 3) != 0) what = "bgr";
          break;
        case Rows::Gray16:
          if (U16(row + 2 * x) != U16(e + 2 * at)) what = "level";
          break;
        case Rows::Bgr48:
          if (std::memcmp(row + 6 * x, e + 6 * at, 6) != 0) what = "bgr48";
          break;
        case Rows::Bgra64:
          for (int k : {0, 1, 2, 3}) {
            const int from = k == 3 ? 3 : 2 - k;  // B, G, R, A from R, G, B, A
            if (U16(row + 8 * x + 2 * k) != U16(e + 8 * at + 2 * from)) what = "bgra64";
          }
          break;
        case Rows::Palette: {
          const int index = IndexAt(row, x, bits);
          ASSERT_LT(static_cast<std::uint32_t>(index), palette.count) << c.name;
          const ARGB entry = palette.entries[static_cast<size_t>(index)];
          const ARGB want = static_cast<ARGB>(e[4 * at]) | static_cast<ARGB>(e[4 * at + 1]) << 8 |
                            static_cast<ARGB>(e[4 * at + 2]) << 16 | static_cast<ARGB>(e[4 * at + 3]) << 24;
          if ((want >> 24) == 0 ? (entry >> 24) != 0 : entry != want) what = "palette entry";
          break;
        }
        case Rows::FileRows: {
          // A BMP stores its rows bottom-up from the offset its header gives.
          const size_t offset = U16(e + 10) | static_cast<size_t>(U16(e + 12)) << 16;
          const size_t stride = ((static_cast<size_t>(kWidth) * static_cast<size_t>(bits) + 31) / 32) * 4;
          const std::uint8_t* fileRow = e + offset + static_cast<size_t>(kHeight - 1 - y) * stride;
          if (std::memcmp(row + x * bits / 8, fileRow + x * bits / 8, static_cast<size_t>(bits) / 8) != 0)
            what = "file bytes";
          break;
        }
      }
      if (!what.empty()) {
        ++mismatches;
        ADD_FAILURE() << c.name << ": " << what << " differs at (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(bitmap.UnlockBits(&locked), Ok);
}

TEST(ImageDecode, EachKindOfFileGetsItsPixelFormatPaletteAndRows) {
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = imagetest::Image(c.kind);
    Status status = GenericError;
    std::unique_ptr<Bitmap> bitmap = Decode(path, &status);
    ASSERT_EQ(status, Ok) << path;
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), kWidth);
    EXPECT_EQ(bitmap->GetHeight(), kHeight);
    EXPECT_EQ(bitmap->GetPixelFormat(), c.format)
        << "got " << PixelFormatName(bitmap->GetPixelFormat()) << ", want " << PixelFormatName(c.format);
    if (bitmap->GetPixelFormat() != c.format) continue;
    CheckRows(c, path, *bitmap);
  }
}

// The bitmap's indexed rows are `indices`, kWidth a row.
void ExpectIndices(Bitmap* bitmap, const std::vector<std::uint8_t>& indices) {
  BitmapData locked;
  ASSERT_EQ(bitmap->LockBits(Rect{0, 0, kWidth, kHeight}, ImageLockModeRead, PixelFormat8bppIndexed, &locked), Ok);
  for (int y = 0; y < kHeight; ++y)
    EXPECT_EQ(0, std::memcmp(locked.scan0 + y * locked.stride, &indices[static_cast<size_t>(y * kWidth)], kWidth))
        << "row " << y;
  bitmap->UnlockBits(&locked);
}

TEST(ImageDecode, PalettesKeepTheFilesOrderAndAlpha) {
  // The palette PNG was written from a known palette and known indices: both come back as
  // they were, with the tRNS alpha in the entries.
  std::unique_ptr<Bitmap> png = Decode(imagetest::Image(Kind::PalettePng));
  ASSERT_TRUE(png);
  ColorPalette palette;
  ASSERT_EQ(png->GetPalette(&palette, png->GetPaletteSize()), Ok);
  const auto& colors = imagetest::PaletteColors();
  ASSERT_GE(palette.count, colors.size());
  for (size_t i = 0; i < colors.size(); ++i) EXPECT_EQ(palette.entries[i], colors[i]) << "entry " << i;
  EXPECT_TRUE(palette.flags & PaletteFlagsHasAlpha);
  ExpectIndices(png.get(), imagetest::PaletteIndices());

  // The GIF keeps its colour table's order: ffmpeg wrote the palette as given, and the entry
  // with alpha 0 became the transparent index.
  std::unique_ptr<Bitmap> gif = Decode(imagetest::Image(Kind::Gif));
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->GetPalette(&palette, gif->GetPaletteSize()), Ok);
  ASSERT_GE(palette.count, colors.size());
  EXPECT_EQ(palette.entries[0] >> 24, 0u);
  for (size_t i = 1; i < colors.size(); ++i) EXPECT_EQ(palette.entries[i] & 0xFFFFFF, colors[i] & 0xFFFFFF) << "entry " << i;
  EXPECT_TRUE(palette.flags & PaletteFlagsHasAlpha);
  ExpectIndices(gif.get(), imagetest::PaletteIndices());

  // An 8-bit gray picture is a palette picture with a grey ramp.
  std::unique_ptr<Bitmap> gray = Decode(imagetest::Image(Kind::Gray8Png));
  ASSERT_TRUE(gray);
  ASSERT_EQ(gray->GetPalette(&palette, gray->GetPaletteSize()), Ok);
  ASSERT_EQ(palette.count, 256u);
  EXPECT_EQ(palette.entries[0], 0xFF000000u);
  EXPECT_EQ(palette.entries[128], 0xFF808080u);
  EXPECT_EQ(palette.entries[255], 0xFFFFFFFFu);
  EXPECT_EQ(palette.flags, PaletteFlagsGrayScale);
}

TEST(ImageDecode, TheContentDecidesNotTheName) {
  testsupport::TempDir dir;
  // A PNG named .jpg and a JPEG named .png decode as what they are; so does a file without a
  // suffix (TGA, having no signature, needs its suffix).
  const std::string png = imagetest::FileBytes(imagetest::Image(Kind::RgbaPng));
  const std::string jpeg = imagetest::FileBytes(imagetest::Image(Kind::Jpeg));
  testsupport::WriteFile(dir.File("png.jpg"), png);
  testsupport::WriteFile(dir.File("jpeg.png"), jpeg);
  testsupport::WriteFile(dir.File("nosuffix"), png);
  for (auto [name, format] : {std::pair{"png.jpg", PixelFormat32bppARGB}, std::pair{"jpeg.png", PixelFormat24bppRGB},
                              std::pair{"nosuffix", PixelFormat32bppARGB}}) {
    Status status = GenericError;
    std::unique_ptr<Bitmap> b = Decode(dir.File(name), &status);
    ASSERT_EQ(status, Ok) << name;
    EXPECT_EQ(b->GetPixelFormat(), format) << name;
  }
}

}  // namespace
}  // namespace imaging
