// Files that must fail cleanly: headers claiming huge pictures, cut-off and corrupt data,
// things that are not image files at all. Each fails fast, within bounded memory, without a
// crash; the same inputs seed the fuzz target's corpus.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "platform/gdi/device_context.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/picture_blend.h"
#include "support/temp_dir.h"

namespace imaging {
namespace {

using platform::Status;

// These helpers build integers byte by byte, so the files come out the same whatever the machine's
// byte order. The 16-bit ones keep only the low 16 bits of their argument, and zero bytes stay
// part of the string.
std::string Le16(unsigned v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(std::uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// The CRC-32 that PNG uses, computed bit by bit from the low end. 0u - (crc & 1) is all ones when
// the lowest bit is set and zero otherwise, so the polynomial is applied only for a set bit. Bytes
// are taken as unsigned, or values from 0x80 up would be sign-extended into the upper bits.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The length counts the data alone, but the checksum covers the type as well.
std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A zlib stream holding `data` in one stored (uncompressed) block.
std::string Stored(const std::string& data) {
  // Adler-32, the checksum that ends a zlib stream. For the 100 zero bytes that Png passes, a
  // stays 1 and b grows by 1 each time to 100, which gives 0x00640001.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const unsigned n = static_cast<unsigned>(data.size());
  // The third byte marks a final, stored block; its length follows with its complement, low byte
  // first, while the checksum is written high byte first. The length field has 16 bits, so data
  // must stay below 65536 bytes.
  return std::string("\x78\x01\x01", 3) + Le16(n) + Le16(~n & 0xFFFF) + data + Be32(b << 16 | a);
}

// The chunks and their checksums are valid and only the size is out of proportion: whatever the
// header claims, the image data is 100 bytes. A decoder therefore cannot turn the file down for a
// bad checksum.
std::string Png(std::uint32_t width, std::uint32_t height, int depth, int colorType) {
  const std::string ihdr = Be32(width) + Be32(height) + std::string{static_cast<char>(depth), static_cast<char>(colorType), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", Stored(std::string(100, '\0'))) +
         PngChunk("IEND", "");
}

// 54 is where the pixels start: 14 bytes of file header and 40 of info header. Width and height
// are signed in this format, and the casts keep their bit patterns, so a negative height arrives
// as one, meaning rows stored from the top down.
std::string Bmp(std::int32_t width, std::int32_t height, int bits) {
  return "BM" + Le32(54 + 100) + Le32(0) + Le32(54) + Le32(40) + Le32(static_cast<std::uint32_t>(width)) +
         Le32(static_cast<std::uint32_t>(height)) + Le16(1) + Le16(static_cast<unsigned>(bits)) + Le32(0) + Le32(0) +
         Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string(100, '\0');
}

// The file is 35 bytes whatever the size claimed. It has a two-colour table, black then white, and
// its two data bytes, 0x44 and 0x01, hold three 3-bit codes: 4 (clear), 0 (one black pixel) and 5
// (end). Lengths are given with the literals because a zero byte would otherwise end them.
std::string Gif(unsigned width, unsigned height) {
  return "GIF89a" + Le16(width) + Le16(height) + std::string("\x80\x00\x00", 3) + std::string("\0\0\0\xff\xff\xff", 6) +
         "\x2c" + Le16(0) + Le16(0) + Le16(width) + Le16(height) + std::string("\x00\x02\x02\x44\x01\x00\x3b", 7);
}

// Both Huffman tables hold a single two-bit code, 00, for symbol 0, so a block of zeros takes four
// bits: no DC change, then end of block. The 200 zero bytes are thus 400 blocks, far fewer than a
// picture of 65500 x 65500 needs.
std::string Jpeg(unsigned width, unsigned height) {
  auto segment = [](unsigned char marker, const std::string& data) {
    // The length field of a segment counts its own two bytes too.
    return std::string{'\xFF', static_cast<char>(marker)} + Be16(static_cast<unsigned>(data.size() + 2)) + data;
  };
  std::string quant(65, '\x01');
  quant[0] = 0;
  std::string huff = std::string(1, '\0') + std::string("\x00\x01", 2) + std::string(14, '\0') + std::string(1, '\0');
  std::string huffAc = huff;
  // The first byte gives the table's class and number: 0x00 is DC table 0, 0x10 is AC table 0.
  huffAc[0] = 0x10;
  return std::string("\xFF\xD8", 2) + segment(0xDB, quant) +
         segment(0xC0, std::string(1, '\x08') + Be16(height) + Be16(width) + std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10)) +
         segment(0xC4, huff) + segment(0xC4, huffAc) + segment(0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x3f\x00", 10)) +
         std::string(200, '\0') + std::string("\xFF\xD9", 2);
}

// The 100 bytes of pixel data follow the 8-byte header, so the directory starts at 108. One strip
// covers the whole height but claims only those 100 bytes. The entries have to stay in ascending
// order of tag, and the count in front must match their number.
std::string Tiff(std::uint32_t width, std::uint32_t height) {
  auto entry = [](unsigned tag, unsigned type, std::uint32_t value) { return Le16(tag) + Le16(type) + Le32(1) + Le32(value); };
  std::string ifd = Le16(9) + entry(256, 4, width) + entry(257, 4, height) + entry(258, 3, 8) + entry(259, 3, 1) +
                    entry(262, 3, 1) + entry(273, 4, 8) + entry(277, 3, 1) + entry(278, 4, height) + entry(279, 4, 100) +
                    Le32(0);
  return "II*" + std::string(1, '\0') + Le32(8 + 100) + std::string(100, '\0') + ifd;
}

std::string Webp(unsigned width, unsigned height) {
  // Width and height are stored less one in 14 bits each, so 16384, stored as 16383, is the
  // largest this header can claim. Bit 28 says that alpha is used.
  const std::uint32_t bits = (width - 1) | (height - 1) << 14 | 1u << 28;
  const std::string vp8l = "\x2f" + Le32(bits) + std::string(20, '\0');
  // The outer size covers "WEBP" (4 bytes), the chunk's own header (8) and its 25 bytes of
  // payload, 37 in all.
  return "RIFF" + Le32(static_cast<std::uint32_t>(4 + 8 + vp8l.size())) + "WEBP" + "VP8L" +
         Le32(static_cast<std::uint32_t>(vp8l.size())) + vp8l;
}

// An 18-byte header for uncompressed true colour, 32 bits a pixel with 8 of them alpha, followed
// by 100 bytes of pixels.
std::string Tga(unsigned width, unsigned height) {
  return std::string("\0\0\x02", 3) + std::string(5, '\0') + Le16(0) + Le16(0) + Le16(width) + Le16(height) +
         std::string("\x20\x08", 2) + std::string(100, '\0');
}

// 22 is the offset of the PNG: 6 bytes of header and one 16-byte entry. The zero width and height
// in the entry stand for 256, so only the PNG inside reveals the larger size.
std::string Ico(const std::string& png) {
  return Le16(0) + Le16(1) + Le16(1) + std::string(4, '\0') + Le16(1) + Le16(32) +
         Le32(static_cast<std::uint32_t>(png.size())) + Le32(22) + png;
}

// On Linux ru_maxrss is in kB and is the highest value the process has reached; it does not fall
// when memory is freed, so a difference between two calls shows only growth beyond the earlier
// peak.
long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Status and bitmap must agree. Since s starts as Ok, a decoder that returned no bitmap without
// reporting an error would be caught here.
Status DecodeFile(const std::string& path) {
  Status s = Ok;
  std::unique_ptr<Bitmap> bitmap = imagetest::Decode(path, &s);
  EXPECT_EQ(s == Ok, bitmap != nullptr);
  return s;
}

TEST(HostileImages, HugeClaimedSizesFailFastWithinBoundedMemory) {
  ASSERT_EQ(ImagingStartup::Instance().Start(), Ok);
  testsupport::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    // Set where the status must be OutOfMemory; the other files only have to fail, with any
    // status.
    bool sizeInHeader = false;
  } cases[] = {
      {"huge.png", Png(30000, 30000, 8, 6), true},
      {"huge16.png", Png(20000, 20000, 16, 6), true},
      {"wide.png", Png(0x7FFFFFFF, 1, 8, 6)},
      {"huge1bit.png", Png(60000, 60000, 1, 0), true},
      {"huge.bmp", Bmp(30000, 30000, 24)},
      {"extreme.bmp", Bmp(0x7FFFFFFF, INT32_MIN, 32)},
      {"huge.gif", Gif(65535, 65535), true},
      {"huge.jpg", Jpeg(65500, 65500), true},
      {"huge.tif", Tiff(100000, 100000), true},
      {"huge.webp", Webp(16384, 16384), true},
      {"huge.tga", Tga(65535, 65535)},
      {"huge.ppm", "P6 60000 60000 255\n" + std::string(100, '\0')},
      {"huge.pgm", "P5\n65535 65535\n65535\n" + std::string(100, '\0')},
      {"huge.xpm", "/* XPM */\nstatic char *x[] = {\n\"60000 60000 1 1\",\n\"a c #ff0000\",\n\"aaaa\"};\n"},
      {"huge.ico", Ico(Png(30000, 30000, 8, 6))},
  };
  // Taken before the loop, so that the final check covers all the files together.
  const long before = PeakRssKb();
  for (const auto& c : cases) {
    testsupport::WriteFile(dir.File(c.name), c.bytes);
    // The clock starts after the file is written, so only decoding counts towards the two seconds.
    const auto start = std::chrono::steady_clock::now();
    const Status status = DecodeFile(dir.File(c.name));
    EXPECT_NE(status, Ok) << c.name;
    // Where the reader tells the size from the header, it is refused before any reading.
    if (c.sizeInHeader) {
      EXPECT_EQ(status, OutOfMemory) << c.name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
  }
  // A picture at the limit would take 128 MB; none of these may come near it.
  EXPECT_LT(PeakRssKb() - before, 64 * 1024);
}

// The process's resident memory and its peak since the peak was last reset, in kB.
struct Resident {
  long now = 0, peak = 0;
};
// Each line is recognised by its first six characters, and stol skips the blanks before the number
// and stops at the unit. A line that is absent leaves its value at 0, which the caller checks for
// the peak.
Resident ResidentKb() {
  Resident r;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) r.now = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) r.peak = std::stol(line.substr(6));
  }
  return r;
}

// A GIF of 35 bytes that claims 768 x 31235 pixels decodes (it is within the limit), and drawing
// it over a small frame costs what the frame shows of it, whether the mix prepares it once for
// every frame or it is drawn onto a surface: its whole form for drawing took 150 MB.
TEST(HostileImages, APictureFarLargerThanTheFrameCostsWhatTheFrameShows) {
  ASSERT_EQ(ImagingStartup::Instance().Start(), Ok);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("tall.gif"), Gif(768, 31235));
  std::unique_ptr<Bitmap> picture = imagetest::Decode(dir.File("tall.gif"));
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->GetHeight(), 31235);
  const int width = 176, height = 144;
  // Rows are rounded up to a multiple of four bytes; here 176 * 3 = 528 already is one. The fill
  // of 0x5A is not black, so a zero found later was drawn.
  const std::int64_t stride = (width * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height), 0x5A);
  auto section = gdi::DibSection::Create(gdi::MakeHeader(width, height, 32));
  auto dc = gdi::DeviceContext::CreateCompatible();
  ASSERT_TRUE(section && dc);
  dc->SelectObject(section.get());
  // The peak from here on (Linux resets it on "5" written to clear_refs).
  std::ofstream("/proc/self/clear_refs") << "5";
  // Measured once the picture is decoded and both surfaces exist, so none of these count as a cost
  // of drawing.
  const Resident before = ResidentKb();
  ASSERT_GT(before.peak, 0) << "no peak in /proc/self/status";
  // If the reset had no effect, the peak still includes the decoding, and the comparison below
  // would mean nothing.
  if (before.peak > before.now + 4096) GTEST_SKIP() << "the system keeps the peak of the decoding";
  for (const int x : {0, -300}) {
    // At both offsets the picture covers the whole frame: with x = -300 it spans columns -300 to
    // 467, and its rows run from -20000 to 11234. The frame is then drawn from its last row in
    // memory with a negative stride, bottom-up like the section.
    platform::Result<std::unique_ptr<PictureBlend>> blend = PictureBlend::Prepare(*picture, x, -20000, width, height);
    ASSERT_TRUE(blend);
    (*blend)->DrawOnto(frame.data() + (height - 1) * stride, -stride);
    ASSERT_EQ(Graphics::FromHdc(dc.get())->DrawImage(picture.get(), x, -20000), Ok);
  }
  const Resident after = ResidentKb();
  // The figures are in kB, so the limit is 16 MB above what was resident before the two rounds.
  EXPECT_LT(after.peak - before.now, 16 * 1024) << "kB beyond the " << before.now << " kB before";
  // The picture's first colour (black) where it is drawn: every pixel of the frame is covered.
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(section->Row(height - 1)[4 * (width - 1)], 0);
}

TEST(HostileImages, CutOffAndCorruptFilesFail) {
  ASSERT_EQ(ImagingStartup::Instance().Start(), Ok);
  testsupport::TempDir dir;
  using imagetest::Kind;
  for (Kind kind : {Kind::RgbaPng, Kind::RgbPng, Kind::Gray16Png, Kind::PalettePng, Kind::MonoPng, Kind::Bmp24,
                    Kind::Bmp16, Kind::Bmp8, Kind::Bmp4, Kind::Bmp1, Kind::Gif, Kind::Jpeg, Kind::ProgressiveJpeg,
                    Kind::RgbTiff, Kind::RgbaTiff, Kind::RgbaWebp, Kind::RgbaTga, Kind::PngIco}) {
    const std::string path = imagetest::Image(kind);
    const std::string bytes = imagetest::FileBytes(path);
    // The cut copy keeps its extension, since a format such as TGA has no signature at its start
    // to be known by.
    const std::string suffix = path.substr(path.rfind('.'));
    for (size_t cut : {bytes.size() / 2, bytes.size() * 9 / 10}) {
      const std::string name = "cut" + std::to_string(cut) + suffix;
      testsupport::WriteFile(dir.File(name), bytes.substr(0, cut));
      // A picture of which only a part can be read counts as a failure, not as a partial success.
      EXPECT_NE(DecodeFile(dir.File(name)), Ok) << path << " cut to " << cut << " of " << bytes.size() << " bytes";
    }
  }
  // A PNG whose image data was damaged: the chunk's checksum no longer matches.
  std::string png = imagetest::FileBytes(imagetest::Image(Kind::RgbaPng));
  const size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The data starts 4 bytes after the found position, behind the letters of the type, so this
  // changes the seventh byte of data and leaves the stored checksum as it was.
  png[idat + 10] ^= 0x55;
  testsupport::WriteFile(dir.File("damaged.png"), png);
  EXPECT_NE(DecodeFile(dir.File("damaged.png")), Ok);

  // Most of these end within or right after their signature; zeros.tga is as long as a full TGA
  // header but claims no image type and no size.
  const struct {
    const char* name;
    std::string bytes;
  } junk[] = {
      {"empty.png", ""},          {"one.bmp", "B"},
      {"magic.bmp", "BM"},        {"magic.gif", "GIF89a"},
      {"soi.jpg", "\xFF\xD8\xFF"}, {"text.png", "this is not a picture\n"},
      {"zeros.tga", std::string(18, '\0')},
  };
  for (const auto& j : junk) {
    testsupport::WriteFile(dir.File(j.name), j.bytes);
    EXPECT_NE(DecodeFile(dir.File(j.name)), Ok) << j.name;
  }
}

TEST(HostileImages, OnlyRegularFilesAreRead) {
  ASSERT_EQ(ImagingStartup::Instance().Start(), Ok);
  testsupport::TempDir dir;
  EXPECT_EQ(DecodeFile(dir.File("missing.png")), FileNotFound);
  // A directory exists, so it is reported as a bad argument and not as a missing file.
  EXPECT_EQ(DecodeFile(dir.path()), InvalidParameter);
  // A FIFO with no writer would block a reader for ever.
  ASSERT_EQ(mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(DecodeFile(dir.File("fifo.png")), InvalidParameter);
  std::unique_ptr<Bitmap> bitmap;
  EXPECT_EQ(Bitmap::FromFile(u"", &bitmap), InvalidParameter);
  EXPECT_EQ(Bitmap::FromFile(nullptr, &bitmap), InvalidParameter);
}

// A narrow path is the same file by its UTF-8 name; bytes that are not UTF-8 could only name
// another file, and are refused before anything is opened.
TEST(HostileImages, ANarrowPathIsReadByItsUtf8Name) {
  ASSERT_EQ(ImagingStartup::Instance().Start(), Ok);
  testsupport::TempDir dir;
  // C3 A9 is the UTF-8 form of a single accented letter, so the name has two characters outside
  // ASCII.
  const std::string named = dir.File("\xC3\xA9t\xC3\xA9.png");
  testsupport::WriteFile(named, testsupport::ReadFile(imagetest::Image(imagetest::Kind::RgbaPng)));
  const platform::Result<std::unique_ptr<Bitmap>> decoded = Bitmap::FromFile(named);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ((*decoded)->GetPixelFormat(), PixelFormat32bppARGB);
  EXPECT_EQ((*decoded)->GetWidth(), imagetest::kWidth);

  // The file really exists under this name, so the refusal below cannot come from a missing file.
  // E9 would begin a three-byte UTF-8 sequence, and the "t" after it cannot continue one.
  testsupport::WriteFile(dir.File("\xE9t\xE9.png"), testsupport::ReadFile(named));  // Latin-1
  const platform::Result<std::unique_ptr<Bitmap>> refused = Bitmap::FromFile(dir.File("\xE9t\xE9.png"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), platform::Error(InvalidParameter, "the file name is not valid UTF-8"));
  // A valid narrow name with no file behind it fails with the same code as in the test above.
  EXPECT_EQ(Bitmap::FromFile(dir.File("missing.png")).error().code(), FileNotFound);
}

}  // namespace
}  // namespace imaging
