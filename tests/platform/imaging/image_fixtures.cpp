/*
 * Produces the picture files the imaging tests decode and the reference pixels they are compared
 * with. Image maps each kind to a recipe: a generated test pattern or a raw palette frame is
 * encoded by ffmpeg, and where ffmpeg cannot write the variant, ImageMagick converts one of those
 * results. Pictures are handed around as paths, and the files made here directly stay in the
 * fixture directory for reuse. Decode then reads such a path through Bitmap, while FfmpegPixels
 * has ffmpeg decode the same file, so that two independent decoders can be compared.
 */
#include "image_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/imaging/wide_path.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace imagetest {

namespace {

// testsrc2 cannot make odd sizes: crop one out of a larger picture.
testsupport::Clip Source(const std::string& filters, int width = kWidth, int height = kHeight) {
  // The crop starts at (1, 1), so the source must be larger than the result: a width of 17 takes
  // columns 1 to 17 of 20. Converting to rgb24 first matters because crop rounds odd offsets and
  // sizes on chroma-subsampled formats.
  std::string size = std::to_string(width + 3) + "x" + std::to_string(height + 3);
  std::string crop = "format=rgb24,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":1:1";
  return {{"testsrc2=s=" + size + ":r=1"}, {"-frames:v", "1", "-vf", filters.empty() ? crop : crop + "," + filters}};
}

// The picture file of `clip` with `more` arguments (pixel format, codec) in a file of type `extension`.
std::string Made(testsupport::Clip clip, std::initializer_list<std::string> more, const char* extension) {
  clip.args.insert(clip.args.end(), more);
  clip.extension = extension;
  return testsupport::MakeClip(clip);
}

// Column 1 is fully opaque and the other alphas vary by pixel: (0, 0) gives 0, (2, 0) gives 74,
// and (0, 5) gives 265 mod 256 = 9.
const char* kAlpha8 = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(eq(X,1),255,mod(X*37+Y*53,256))'";
// The factors fill the low byte as well as the high one, so a decoder that drops to 8 bits shows
// up: red at (1, 1) is 5007, or 0x138F.
const char* kRgb16 = "format=gbrp16le,geq=r='X*5000+Y*7':g='65535-X*4000-Y*300':b='Y*9000+X*3'";
const char* kRgba16 =
    "format=gbrap16le,geq=r='X*5000+Y*7':g='65535-X*4000-Y*300':b='Y*9000+X*3':a='if(eq(X,1),65535,X*5000+Y*1111)'";
const char* kGray16 = "format=gray16le,geq=lum='X*5000+Y*77'";

// The raw input of the palette pictures: indices, then 256 palette entries, as ffmpeg's raw
// pal8 frames are laid out.
std::string PaletteRaw() {
  const std::string path = testsupport::FixtureDir() + "/imaging_palette.raw";
  // An existing file is reused as it is, so a change to the colours, indices or picture size takes
  // effect only once the old file is gone.
  if (!std::filesystem::exists(path)) {
    std::string bytes;
    for (std::uint8_t i : PaletteIndices()) bytes.push_back(static_cast<char>(i));
    std::vector<std::uint32_t> palette = PaletteColors();
    palette.resize(256, 0);
    for (std::uint32_t c : palette)
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(c >> (8 * k)));
    // Written under a name of this process's own and then renamed within the directory, so a test
    // process running alongside never finds a half-written file.
    const std::string partial = path + ".partial-" + std::to_string(getpid());
    testsupport::WriteFile(partial, bytes);
    std::filesystem::rename(partial, path);
  }
  return path;
}

testsupport::Clip PaletteSource() {
  // A raw frame has no header, so format and size must stand before -i, where ffmpeg applies them
  // to the input.
  return {{},
          {"-f", "rawvideo", "-pix_fmt", "pal8", "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i",
           PaletteRaw(), "-frames:v", "1"}};
}

// A fixture ffmpeg cannot write: made with ImageMagick's convert from one ffmpeg wrote.
std::string ConvertFixture(const std::string& name, const std::string& from, const std::vector<std::string>& args,
                           const std::string& outputFormat) {
  const std::string path = testsupport::FixtureDir() + "/" + name;
  if (!std::filesystem::exists(path)) {
    const std::string partial = testsupport::FixtureDir() + "/partial-" + std::to_string(getpid()) + "-" + name;
    std::vector<std::string> argv{"convert", from};
    argv.insert(argv.end(), args.begin(), args.end());
    // The format prefix makes convert choose the encoder by it and not by the file's suffix, which
    // is how BMP3 can be asked for.
    argv.push_back(outputFormat + ":" + partial);
    testsupport::RunOk(argv);
    std::filesystem::rename(partial, path);
  }
  return path;
}

}  // namespace

const std::vector<std::uint32_t>& PaletteColors() {
  // Entries are 0xAARRGGBB. Only entry 0 has alpha 0, which gives the GIF its transparent index,
  // and the tests rely on that position.
  static const std::vector<std::uint32_t> colors{0x00123456, 0x40FF0000, 0x8000FF00, 0xC00000FF,
                                                 0xFFFFFFFF, 0xFF808040, 0xFF000000};
  return colors;
}

std::vector<std::uint8_t> PaletteIndices() {
  std::vector<std::uint8_t> indices;
  // Each row starts three further on, modulo the seven colours: rows 0 to 3 begin with 0, 3, 6 and
  // 2. Neighbouring rows therefore differ, and a row read from the wrong place is noticed.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      indices.push_back(static_cast<std::uint8_t>((x + 3 * y) % PaletteColors().size()));
  return indices;
}

std::string Image(Kind kind) {
  switch (kind) {
    case Kind::RgbaPng: return Made(Source(kAlpha8), {"-pix_fmt", "rgba"}, "png");
    case Kind::RgbPng: return Made(Source(""), {"-pix_fmt", "rgb24"}, "png");
    case Kind::GrayAlphaPng: return Made(Source(kAlpha8), {"-pix_fmt", "ya8"}, "png");
    case Kind::Gray8Png: return Made(Source(""), {"-pix_fmt", "gray"}, "png");
    case Kind::Gray16Png: return Made(Source(kGray16), {"-pix_fmt", "gray16be"}, "png");
    case Kind::Rgb48Png: return Made(Source(kRgb16), {"-pix_fmt", "rgb48be"}, "png");
    case Kind::Rgba64Png: return Made(Source(kRgba16), {"-pix_fmt", "rgba64be"}, "png");
    case Kind::MonoPng: return Made(Source(""), {"-pix_fmt", "monob"}, "png");
    case Kind::PalettePng: return Made(PaletteSource(), {}, "png");
    case Kind::Bmp24: return Made(Source(""), {"-pix_fmt", "bgr24"}, "bmp");
    case Kind::Bmp16: return Made(Source(""), {"-pix_fmt", "rgb555le"}, "bmp");
    case Kind::Bmp16Masks565: return Made(Source(""), {"-pix_fmt", "rgb565le"}, "bmp");
    case Kind::Bmp32: return Made(Source(""), {"-pix_fmt", "bgra"}, "bmp");
    case Kind::Bmp8: return Made(PaletteSource(), {}, "bmp");
    case Kind::Bmp4:
      // Eight colours leave room for the seven in use, and their indices fit in 4 bits.
      return ConvertFixture("imaging_4.bmp", Image(Kind::Bmp8), {"-colors", "8", "-type", "palette"}, "BMP3");
    case Kind::Bmp1: return Made(Source(""), {"-pix_fmt", "monob"}, "bmp");
    case Kind::Gif: return Made(PaletteSource(), {}, "gif");
    case Kind::Jpeg: return Made(Source(""), {"-q:v", "2"}, "jpg");
    case Kind::RgbTiff: return Made(Source(""), {"-pix_fmt", "rgb24"}, "tif");
    case Kind::RgbaTiff: return Made(Source(kAlpha8), {"-pix_fmt", "rgba"}, "tif");
    case Kind::RgbaWebp:
      return Made(Source(kAlpha8), {"-c:v", "libwebp", "-lossless", "1", "-pix_fmt", "bgra"}, "webp");
    case Kind::RgbaTga: return Made(Source(kAlpha8), {"-pix_fmt", "bgra", "-rle", "0"}, "tga");
    case Kind::ProgressiveJpeg:
      return ConvertFixture("imaging_progressive.jpg", Image(Kind::Jpeg), {"-interlace", "JPEG"}, "JPEG");
    case Kind::RestartJpeg:
      return ConvertFixture("imaging_restart.jpg", Image(Kind::Jpeg), {"-define", "jpeg:restart-interval=1"}, "JPEG");
    case Kind::PngIco:
      // Naming the png codec makes the icon hold a PNG instead of a bitmap.
      return Made(Source(kAlpha8), {"-c:v", "png", "-pix_fmt", "rgba", "-f", "ico"}, "ico");
  }
  return {};
}

std::string RgbaPicture(int width, int height) {
  // Alpha comes in bands: columns 0 to 19 are transparent, 20 to 39 opaque, and the rest mixed,
  // such as 280 mod 256 = 24 at (40, 0).
  const char* alpha =
      "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,20),0,if(lt(X,40),255,mod(X*7+Y*13,256)))'";
  return Made(Source(alpha, width, height), {"-pix_fmt", "rgba"}, "png");
}

std::unique_ptr<imaging::Bitmap> Decode(const std::string& path, platform::Status* status) {
  std::u16string wide;
  // A failed conversion is recorded as a test failure but does not stop the call; loading is still
  // tried.
  EXPECT_TRUE(imaging::NarrowPathToWide(path, &wide));
  std::unique_ptr<imaging::Bitmap> bitmap;
  const platform::Status s = imaging::Bitmap::FromFile(wide.c_str(), &bitmap);
  if (status) *status = s;
  return bitmap;
}

std::string FfmpegPixels(const std::string& path, const std::string& pixFmt) {
  const std::vector<std::string> decode{"-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixFmt};
  const std::string dir = testsupport::FixtureDir() + "/";
  // The trailing slash in the prefix keeps a sibling directory with a longer name from matching.
  // The cached name carries the pixel format, as in imaging_4.bmp.bgra.raw, so decodings of one
  // picture to different formats stay apart.
  if (path.rfind(dir, 0) == 0) {
    // A fixture's decoding is a fixture too: made once, shared by every test that checks it.
    return testsupport::ReadFile(testsupport::Fixture(path.substr(dir.size()) + "." + pixFmt + ".raw", decode));
  }
  // Files elsewhere, such as in a test's temporary directory, are decoded anew on each call, with
  // the pixels taken from standard output.
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error"};
  argv.insert(argv.end(), decode.begin(), decode.end());
  argv.push_back("-");
  return testsupport::RunOk(argv).out;
}

std::string FileBytes(const std::string& path) { return testsupport::ReadFile(path); }

}  // namespace imagetest
