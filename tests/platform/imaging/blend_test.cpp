// Drawing a picture over a 24- or 32-bit surface: source over with straight alpha, at (0, 0) in
// its own size, clipped; exact rounding; and against ffmpeg's overlay filter as a reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "platform/gdi/device_context.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/pixel_codec.h"
#include "platform/imaging/wide_path.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace imaging {
namespace {

using platform::Status;

struct Bgra {
  std::uint8_t b, g, r, a;
};

// A 32bppARGB picture whose pixel (x, y) is pixel(x, y).
std::unique_ptr<Bitmap> Picture(int width, int height, const std::function<Bgra(int, int)>& pixel) {
  std::unique_ptr<Bitmap> bitmap;
  EXPECT_EQ(Bitmap::FromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
  BitmapData locked;
  EXPECT_EQ(bitmap->LockBits(Rect{0, 0, width, height}, ImageLockModeWrite, PixelFormat32bppARGB, &locked), Ok);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Bgra p = pixel(x, y);
      std::memcpy(locked.scan0 + y * locked.stride + 4 * x, &p, 4);
    }
  EXPECT_EQ(bitmap->UnlockBits(&locked), Ok);
  return bitmap;
}

// A surface as the frame compositor has it: a memory context holding a bottom-up section.
struct Surface {
  std::unique_ptr<gdi::DibSection> section;
  std::unique_ptr<gdi::DeviceContext> dc;

  Surface(int width, int height, int bits, const std::function<Bgra(int, int)>& pixel) {
    section = gdi::DibSection::Create(gdi::MakeHeader(width, height, bits));
    dc = gdi::DeviceContext::CreateCompatible();
    dc->SelectObject(section.get());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        Bgra p = pixel(x, y);
        std::memcpy(At(x, y), &p, static_cast<size_t>(bits / 8));
      }
  }
  std::uint8_t* At(int x, int y) { return section->Row(y) + x * (section->BitCount() / 8); }
  Status Draw(Bitmap* picture, int x = 0, int y = 0) { return Graphics::FromHdc(dc.get())->DrawImage(picture, x, y); }
};

// The blend as a plain division, independent of the code's shortcut.
std::uint8_t Expected(unsigned a, unsigned picture, unsigned surface) {
  return static_cast<std::uint8_t>((a * picture + (255 - a) * surface + 127) / 255);
}

Bgra Background(int x, int y) {
  return {static_cast<std::uint8_t>(x * 7 + y * 31), static_cast<std::uint8_t>(255 - x * 3),
          static_cast<std::uint8_t>(y * 40 + x), 0x5A};
}

// Rows of alpha patterns: every value; every value downwards; long transparent and opaque runs
// with a ramp after them; runs too short to be copied; a colour equal to the surface's.
Bgra Pattern(int x, int y) {
  std::uint8_t a = 0;
  switch (y) {
    case 0: a = static_cast<std::uint8_t>(x); break;
    case 1: a = static_cast<std::uint8_t>(255 - x); break;
    case 2: a = x < 40 ? 0 : x < 90 ? 255 : static_cast<std::uint8_t>(x); break;
    case 3: a = x % 3 == 0 ? 255 : 0; break;
    case 4: a = x < 20 ? 77 : x < 60 ? 0 : 255; break;
    default: a = static_cast<std::uint8_t>(x * 13); break;
  }
  if (y == 5) {
    Bgra same = Background(x, y);  // C over C
    same.a = a;
    return same;
  }
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 50), static_cast<std::uint8_t>(255 - x), a};
}

void StartImaging() { ASSERT_EQ(ImagingStartup::Instance().Start(), Ok); }

TEST(Blend, TheDivisionShortcutIsExactOverTheWholeRange) {
  for (unsigned v = 0; v <= 255 * 255; ++v) ASSERT_EQ(detail::DivideBy255(v), (v + 127) / 255) << v;
  // The 16-bit lanes of the blend loop hold a·L + (255 − a)·S + 128 without wrapping.
  EXPECT_LT(255u * 255u + 128u + ((255u * 255u + 128u) >> 8), 65536u);
}

TEST(Blend, EachChannelIsTheRoundedWeightedSumAndOnlyThePictureIsTouched) {
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    const int pw = 256, ph = 6, sw = 300, sh = 9;
    std::unique_ptr<Bitmap> picture = Picture(pw, ph, Pattern);
    Surface surface(sw, sh, bits, Background);
    ASSERT_EQ(surface.Draw(picture.get()), Ok);
    int failures = 0;
    for (int y = 0; y < sh && failures < 10; ++y) {
      for (int x = 0; x < sw && failures < 10; ++x) {
        const Bgra s = Background(x, y);
        const std::uint8_t* got = surface.At(x, y);
        std::uint8_t want[4] = {s.b, s.g, s.r, s.a};
        if (x < pw && y < ph) {
          const Bgra p = Pattern(x, y);
          want[0] = Expected(p.a, p.b, s.b);
          want[1] = Expected(p.a, p.g, s.g);
          want[2] = Expected(p.a, p.r, s.r);
          if (p.a == 255) {
            ASSERT_EQ(std::memcmp(want, &p, 3), 0);  // opaque: the picture's pixel
          }
          if (y == 5) {
            ASSERT_EQ(std::memcmp(want, &s, 3), 0);  // C over C: C
          }
        }
        // Alpha 0 and everything outside the picture stay bit for bit; a 32-bit surface's
        // fourth byte is never written.
        if (std::memcmp(got, want, static_cast<size_t>(bits / 8)) != 0) {
          ++failures;
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int(got[0]) << "," << int(got[1]) << ","
                        << int(got[2]) << " want " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
        }
      }
    }
  }
}

TEST(Blend, PaletteAlphaBlendsLikeAnyOther) {
  std::unique_ptr<Bitmap> picture;
  ASSERT_EQ(Bitmap::FromScan0(5, 2, 0, PixelFormat8bppIndexed, nullptr, &picture), Ok);
  ColorPalette palette;
  palette.count = 5;
  palette.entries = {0x00FF0000, 0x01FF0000, 0x80204060, 0xFEFFFFFF, 0xFF0000FF};
  palette.flags = PaletteFlagsHasAlpha;
  ASSERT_EQ(picture->SetPalette(palette), Ok);
  BitmapData locked;
  ASSERT_EQ(picture->LockBits(Rect{0, 0, 5, 2}, ImageLockModeWrite, PixelFormat8bppIndexed, &locked), Ok);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) locked.scan0[y * locked.stride + x] = static_cast<std::uint8_t>((x + y) % 5);
  picture->UnlockBits(&locked);

  Surface surface(6, 3, 24, Background);
  ASSERT_EQ(surface.Draw(picture.get()), Ok);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      const ARGB e = palette.entries[static_cast<size_t>((x + y) % 5)];
      const Bgra s = Background(x, y);
      const std::uint8_t* got = surface.At(x, y);
      EXPECT_EQ(got[0], Expected(e >> 24, e & 255, s.b)) << x << "," << y;
      EXPECT_EQ(got[1], Expected(e >> 24, (e >> 8) & 255, s.g)) << x << "," << y;
      EXPECT_EQ(got[2], Expected(e >> 24, (e >> 16) & 255, s.r)) << x << "," << y;
    }
}

TEST(Blend, LargerPicturesAndOffsetsAreClippedNeverScaled) {
  auto opaque = [](int x, int y) { return Bgra{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255}; };
  std::unique_ptr<Bitmap> picture = Picture(40, 30, opaque);
  struct Case {
    int x, y, width, height;  // rectangle; width 0: the picture's own size
  } cases[] = {{0, 0, 0, 0}, {-5, -3, 0, 0}, {10, 8, 0, 0}, {0, 0, 10, 5}, {2, 1, 100, 100}, {20, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    Surface surface(16, 12, 24, Background);
    auto graphics = Graphics::FromHdc(surface.dc.get());
    const int w = c.width ? c.width : 40, h = c.height ? c.height : 30;
    ASSERT_EQ(graphics->DrawImage(picture.get(), c.x, c.y, w, h), Ok);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const int px = x - c.x, py = y - c.y;  // picture pixel landing here, one to one
        const bool inside = px >= 0 && py >= 0 && px < std::min(w, 40) && py < std::min(h, 30);
        const Bgra want = inside ? opaque(px, py) : Background(x, y);
        ASSERT_EQ(std::memcmp(surface.At(x, y), &want, 3), 0) << "pixel " << x << "," << y;
      }
  }
}

TEST(Blend, WithoutPictureOrSurfaceNothingIsDrawn) {
  EXPECT_EQ(Graphics::FromHdc(nullptr), nullptr);
  Surface surface(4, 4, 24, Background);
  const std::vector<std::uint8_t> before(surface.section->Bits(), surface.section->Bits() + surface.section->ImageSize());
  EXPECT_NE(Graphics::FromHdc(surface.dc.get())->DrawImage(nullptr, 0, 0, 4, 4), Ok);
  std::unique_ptr<Bitmap> picture = Picture(2, 2, [](int, int) { return Bgra{1, 2, 3, 255}; });
  surface.dc->SelectObject(nullptr);
  EXPECT_NE(Graphics::FromHdc(surface.dc.get())->DrawImage(picture.get(), 0, 0), Ok);
  EXPECT_EQ(0, std::memcmp(before.data(), surface.section->Bits(), before.size()));
}

TEST(Blend, PixelsWrittenThroughALockShowInTheNextDraw) {
  // The draw-ready copy is made once; a write lock must not leave it stale.
  std::unique_ptr<Bitmap> picture = Picture(3, 1, [](int, int) { return Bgra{10, 20, 30, 255}; });
  Surface first(3, 1, 24, Background);
  ASSERT_EQ(first.Draw(picture.get()), Ok);
  EXPECT_EQ(first.At(1, 0)[0], 10);
  BitmapData locked;
  ASSERT_EQ(picture->LockBits(Rect{1, 0, 1, 1}, ImageLockModeWrite, PixelFormat32bppARGB, &locked), Ok);
  locked.scan0[0] = 99;
  picture->UnlockBits(&locked);
  Surface second(3, 1, 24, Background);
  ASSERT_EQ(second.Draw(picture.get()), Ok);
  EXPECT_EQ(second.At(1, 0)[0], 99);
  EXPECT_EQ(second.At(0, 0)[0], 10);
}

// ffmpeg's overlay filter in RGB, a straight-alpha blend computed by another program: the
// frame and the picture go in as files, the result comes out as bgr24.
TEST(Blend, AgreesWithFfmpegsOverlayFilter) {
  StartImaging();
  const int fw = 64, fh = 48;
  const std::string frame =
      testsupport::MakeClip({{"testsrc2=s=64x48:r=1"}, {"-frames:v", "1", "-pix_fmt", "bgr24"}, "bmp"});
  const std::string frameBytes = imagetest::FfmpegPixels(frame, "bgr24");
  ASSERT_EQ(frameBytes.size(), static_cast<size_t>(fw * fh * 3));

  struct Case {
    const char* name;
    std::string path;
    int tolerance = 1;
  } cases[] = {
      {"RGBA PNG larger than the frame", imagetest::RgbaPicture(80, 60)},
      {"RGBA PNG", imagetest::Image(imagetest::Kind::RgbaPng)},
      {"palette PNG with tRNS", imagetest::Image(imagetest::Kind::PalettePng)},
      {"GIF", imagetest::Image(imagetest::Kind::Gif)},
      {"RGBA TIFF, premultiplied by Qt", imagetest::Image(imagetest::Kind::RgbaTiff)},
      {"gray+alpha PNG", imagetest::Image(imagetest::Kind::GrayAlphaPng)},
      // ffmpeg cuts 16-bit channels to 8 bits (v >> 8) where we round (v / 257): colour and
      // alpha may each be one level apart before the blend.
      {"16-bit RGBA PNG", imagetest::Image(imagetest::Kind::Rgba64Png), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reference =
        testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", frame, "-i", c.path, "-filter_complex",
                            "[0:v][1:v]overlay=0:0:format=rgb", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                            "bgr24", "-"})
            .out;
    ASSERT_EQ(reference.size(), frameBytes.size());

    std::u16string wide;
    ASSERT_TRUE(NarrowPathToWide(c.path, &wide));
    std::unique_ptr<Bitmap> picture;
    ASSERT_EQ(Bitmap::FromFile(wide.c_str(), &picture), Ok);
    Surface surface(fw, fh, 24, [&](int x, int y) {
      const char* p = &frameBytes[static_cast<size_t>((y * fw + x) * 3)];
      return Bgra{static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[1]), static_cast<std::uint8_t>(p[2]), 0};
    });
    ASSERT_EQ(surface.Draw(picture.get()), Ok);

    int worst = 0, failures = 0;
    for (int y = 0; y < fh; ++y)
      for (int x = 0; x < fw; ++x)
        for (int k = 0; k < 3; ++k) {
          const int want = static_cast<std::uint8_t>(reference[static_cast<size_t>((y * fw + x) * 3 + k)]);
          const int diff = std::abs(surface.At(x, y)[k] - want);
          worst = std::max(worst, diff);
          if (diff > c.tolerance && ++failures <= 5)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": " << int(surface.At(x, y)[k])
                          << " vs ffmpeg " << want;
        }
    EXPECT_LE(worst, c.tolerance);
  }
}

}  // namespace
}  // namespace imaging
