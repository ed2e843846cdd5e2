#include "platform/codec/frame_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

#include "codec_test_util.h"
#include "platform/avi/avi_file.h"
#include "support/case_table.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace codec {
namespace {

using namespace codectest;

// An ffmpeg-made AVI: `frames` frames of a moving test picture in one codec.
struct SourceClip {
  const char* name;
  std::vector<std::string> codecArgs;
  int frames = 24;
  const char* size = "64x48";
};

std::string ClipFile(const SourceClip& clip) {
  std::vector<std::string> args = clip.codecArgs;
  args.insert(args.end(), {"-frames:v", std::to_string(clip.frames)});
  return testsupport::MakeClip({{std::string("testsrc2=size=") + clip.size + ":rate=25"}, args});
}

void PrintTo(const SourceClip& clip, std::ostream* os) { *os << clip.name; }

// A palette of its own for every frame: ffmpeg writes "00pc" chunks between the frames.
const SourceClip kPaletteChanges = {
    "raw_palette_changes",
    {"-vf", "split[a][b];[a]palettegen=stats_mode=single:max_colors=32[p];[b][p]paletteuse=new=1", "-c:v",
     "rawvideo", "-pix_fmt", "pal8"},
    10,
    "160x120"};

// Lossless and lossy codecs alike: our pictures are those of the ffmpeg CLI decoding the same
// file to bgr24, byte for byte (same decoders, same conversion).
const SourceClip kClips[] = {
    {"mjpeg", {"-c:v", "mjpeg", "-q:v", "4"}},
    {"mjpeg_62x44", {"-c:v", "mjpeg", "-q:v", "4"}, 12, "62x44"},
    {"mjpeg_444_63x45", {"-c:v", "mjpeg", "-pix_fmt", "yuvj444p"}, 12, "63x45"},
    {"mjpeg_422", {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"}, 12},
    {"mpeg4", {"-c:v", "mpeg4", "-g", "6", "-bf", "0"}},
    {"mpeg4_bframes", {"-c:v", "mpeg4", "-g", "6", "-bf", "2"}},
    {"xvid_packed_bframes", {"-c:v", "libxvid", "-g", "6", "-bf", "2"}},
    {"h264", {"-c:v", "libx264", "-g", "6"}},
    {"h264_bt709", {"-c:v", "libx264", "-g", "6", "-vf", "scale=out_color_matrix=bt709", "-colorspace", "bt709"}},
    {"h264_bt2020", {"-c:v", "libx264", "-g", "6", "-vf", "scale=out_color_matrix=bt2020", "-colorspace", "bt2020nc"}},
    {"h264_smpte240m", {"-c:v", "libx264", "-g", "6", "-vf", "scale=out_color_matrix=smpte240m", "-colorspace", "smpte240m"}},
    {"h264_fcc", {"-c:v", "libx264", "-g", "6", "-vf", "scale=out_color_matrix=fcc", "-colorspace", "fcc"}},
    {"h264_full_range", {"-c:v", "libx264", "-g", "6", "-pix_fmt", "yuvj420p"}},
    {"huffyuv_rgb", {"-c:v", "huffyuv", "-pix_fmt", "rgb24"}, 12},
    {"huffyuv_yuv", {"-c:v", "huffyuv", "-pix_fmt", "yuv422p"}, 12},
    {"ffv1_rgb", {"-c:v", "ffv1", "-g", "6", "-pix_fmt", "bgr0"}},
    {"ffv1_yuv", {"-c:v", "ffv1", "-g", "6", "-pix_fmt", "yuv420p"}},
    {"utvideo_rgb", {"-c:v", "utvideo", "-pix_fmt", "gbrp"}, 12},
    {"utvideo_yuv", {"-c:v", "utvideo", "-pix_fmt", "yuv422p"}, 12},
    {"magicyuv", {"-c:v", "magicyuv", "-pix_fmt", "gbrp"}, 12},
    {"msvideo1", {"-c:v", "msvideo1"}, 8},
    {"cinepak", {"-c:v", "cinepak"}, 6},
    {"zmbv", {"-c:v", "zmbv", "-pix_fmt", "bgr0"}, 6},
    {"png", {"-c:v", "png"}, 8},
    {"raw_top_down", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, 8},
    {"raw_bottom_up", {"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-flipped_raw_rgb", "1"}, 8},
    {"raw_palette", {"-c:v", "rawvideo", "-pix_fmt", "pal8", "-flipped_raw_rgb", "1"}, 8},
    kPaletteChanges,
    {"raw_555", {"-c:v", "rawvideo", "-pix_fmt", "rgb555le", "-flipped_raw_rgb", "1"}, 8},
    {"raw_32", {"-c:v", "rawvideo", "-pix_fmt", "bgra"}, 8},
    // Frames 3, 4 and 9 are dropped: the file holds empty chunks in their places.
    {"dropped_frames", {"-c:v", "mjpeg", "-vf", "select='not(between(n\\,3\\,4)+eq(n\\,9))'"}, 12},
};

const SourceClip& Named(std::string_view name) { return testsupport::CaseNamed(kClips, name); }

class DecodesLikeFfmpeg : public testing::TestWithParam<SourceClip> {};

// A file's first video stream through the program's AVI reader.
struct OpenVideo {
  avi::FileHandle file;
  avi::StreamHandle stream;
  explicit OpenVideo(const std::string& path) {
    EXPECT_EQ(avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK) << path;
    if (file) {
      EXPECT_EQ(file.GetStream(&stream, avi::streamtypeVIDEO, 0), avi::AVIERR_OK) << path;
    }
  }
};

// The picture of each sample as the ffmpeg CLI decodes the file: its pictures in display
// order, one for each sample that holds data; an empty sample (a dropped frame) shows the
// picture before it.
std::vector<std::string> ExpectedPictures(const std::string& path, const std::vector<long>& sampleBytes,
                                          size_t frameBytes) {
  const std::string all = testsupport::DecodeBgr24Pictures(path);
  std::vector<std::string> pictures;
  size_t next = 0;
  for (long bytes : sampleBytes) {
    if (bytes > 0 || pictures.empty()) {
      EXPECT_LE((next + 1) * frameBytes, all.size()) << "the CLI gives fewer pictures than samples";
      pictures.push_back(all.substr(next++ * frameBytes, frameBytes));
    } else {
      pictures.push_back(pictures.back());
    }
  }
  EXPECT_EQ(next * frameBytes, all.size()) << "the CLI gives more pictures than samples";
  return pictures;
}

// Through the program's AVI reader, in order and with jumps.
TEST_P(DecodesLikeFfmpeg, EverySampleInOrderAndAfterJumps) {
  const std::string path = ClipFile(GetParam());
  OpenVideo opened(path);
  ASSERT_TRUE(opened.stream);
  avi::Stream& stream = *opened.stream;
  ASSERT_EQ(stream.Start(), 0);
  const long count = stream.Length();
  ASSERT_GT(count, 0);
  std::vector<long> sampleBytes;
  for (long s = 0; s < count; ++s) {
    long bytes = 0;
    ASSERT_EQ(stream.Read(s, 1, nullptr, 0, &bytes, nullptr), avi::AVIERR_OK);
    sampleBytes.push_back(bytes);
  }
  ASSERT_GT(sampleBytes[0], 0);
  gdi::BitmapInfoHeader format;
  long formatBytes = sizeof format;
  ASSERT_EQ(stream.ReadFormat(0, &format, &formatBytes), avi::AVIERR_OK);
  const gdi::BitmapInfoHeader* header = &format;
  const size_t frameBytes = static_cast<size_t>(header->biWidth) * static_cast<size_t>(std::abs(header->biHeight)) * 3;
  const std::vector<std::string> expected = ExpectedPictures(path, sampleBytes, frameBytes);

  auto check = [&](FrameDecoder& decoder, long sample) {
    const gdi::BitmapInfoHeader* dib = decoder.GetFrame(sample);
    ASSERT_NE(dib, nullptr) << "sample " << sample;
    EXPECT_EQ(dib->biSize, 40u);
    EXPECT_EQ(dib->biBitCount, 24);
    EXPECT_EQ(dib->biCompression, gdi::BI_RGB);
    EXPECT_EQ(dib->biWidth, header->biWidth);
    EXPECT_EQ(dib->biHeight, std::abs(header->biHeight)) << "bottom-up";
    EXPECT_EQ(dib->biSizeImage, gdi::DibStride(dib->biWidth, 24) * dib->biHeight);
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), expected[static_cast<size_t>(sample)])) << "sample " << sample;
  };

  auto inOrder = FrameDecoder::Open(opened.stream);
  ASSERT_NE(inOrder, nullptr);
  for (long s = 0; s < count; ++s) check(*inOrder, s);

  // Jumps back and forth, across key frames, to dropped frames and the last sample.
  std::vector<long> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  order.insert(order.end(), {count - 1, 0, count - 1, count / 2, count / 2 + 1, 1});
  auto jumping = FrameDecoder::Open(opened.stream);
  ASSERT_NE(jumping, nullptr);
  for (long s : order) check(*jumping, s);
}

INSTANTIATE_TEST_SUITE_P(Clips, DecodesLikeFfmpeg, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<SourceClip>& info) { return std::string(info.param.name); });

TEST(FrameDecoder, ReadsEachSampleOnceInOrderAndJumpsFromTheNearestKeyFrame) {
  auto stream = LoadVideoStream(ClipFile(Named("mpeg4")));
  ASSERT_EQ(stream->Length(), 24);
  ASSERT_TRUE(stream->samples[6].key && !stream->samples[5].key && stream->samples[18].key);
  auto decoder = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(decoder, nullptr);
  for (long s = 0; s < 24; ++s) ASSERT_NE(decoder->GetFrame(s), nullptr);
  EXPECT_EQ(stream->dataReads, 24) << "sequential access feeds the decoder on";
  ASSERT_NE(decoder->GetFrame(23), nullptr);
  EXPECT_EQ(stream->dataReads, 24) << "the same sample again is not decoded again";

  stream->dataReads = 0;
  ASSERT_NE(decoder->GetFrame(10), nullptr);
  EXPECT_EQ(stream->dataReads, 5) << "back to sample 10: decoded from key frame 6";
  stream->dataReads = 0;
  ASSERT_NE(decoder->GetFrame(20), nullptr);
  EXPECT_EQ(stream->dataReads, 3) << "forward past key frame 18: decoded from there";
  stream->dataReads = 0;
  ASSERT_NE(decoder->GetFrame(22), nullptr);
  EXPECT_EQ(stream->dataReads, 2) << "a short step forward goes on from where it was";
}

TEST(FrameDecoder, DroppedFramesRepeatThePictureBeforeAndLeadingOnesAreBlack) {
  auto stream = LoadVideoStream(ClipFile(Named("mjpeg")));
  const std::string expected = testsupport::DecodeBgr24(ClipFile(Named("mjpeg")));
  const size_t frameBytes = 64 * 48 * 3;
  // Two empty chunks come before the stream's first picture, and sample 10 (picture 8)
  // becomes an empty chunk in the middle.
  stream->samples.insert(stream->samples.begin(), 2, MemoryStream::Sample{});
  stream->samples[10].bytes.clear();
  auto decoder = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(decoder, nullptr);
  for (long s : {1L, 0L}) {
    const gdi::BitmapInfoHeader* dib = decoder->GetFrame(s);
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), std::string(frameBytes, '\0'))) << "sample " << s;
  }
  for (long s : {10L, 2L, 9L, 10L, 11L}) {
    const long picture = s == 10 ? 9 - 2 : s - 2;
    const gdi::BitmapInfoHeader* dib = decoder->GetFrame(s);
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), expected.substr(frameBytes * static_cast<size_t>(picture), frameBytes)))
        << "sample " << s;
  }
}

TEST(FrameDecoder, RefusesStreamsItCannotDecode) {
  const std::string mjpeg = ClipFile(Named("mjpeg"));
  const std::string utvideo = ClipFile(Named("utvideo_rgb"));
  struct Case {
    const char* name;
    std::string path;
    std::function<void(MemoryStream&)> change;
  };
  auto header = [](MemoryStream& s) { return reinterpret_cast<gdi::BitmapInfoHeader*>(s.format.data()); };
  const Case cases[] = {
      {"unknown FourCC", mjpeg, [&](MemoryStream& s) { header(s)->biCompression = avi::MakeFourCC('Q', 'Z', 'X', '9'); }},
      {"UtVideo without its extradata", utvideo, [](MemoryStream& s) { s.format.resize(40); }},
      {"format shorter than a header", mjpeg, [](MemoryStream& s) { s.format.resize(39); }},
      {"no format", mjpeg, [](MemoryStream& s) { s.format.clear(); }},
      {"zero width", mjpeg, [&](MemoryStream& s) { header(s)->biWidth = 0; }},
      {"zero height", mjpeg, [&](MemoryStream& s) { header(s)->biHeight = 0; }},
      {"absurd size", mjpeg, [&](MemoryStream& s) { header(s)->biWidth = header(s)->biHeight = 100000; }},
      {"too many pixels", mjpeg, [&](MemoryStream& s) { header(s)->biWidth = header(s)->biHeight = 16000; }},
      {"7-bit uncompressed", mjpeg, [&](MemoryStream& s) {
         header(s)->biCompression = gdi::BI_RGB;
         header(s)->biBitCount = 7;
       }},
  };
  for (const Case& c : cases) {
    auto stream = LoadVideoStream(c.path);
    c.change(*stream);
    EXPECT_EQ(FrameDecoder::Open(Handle(stream)), nullptr) << c.name;
  }
  auto stream = LoadVideoStream(mjpeg);
  EXPECT_EQ(FrameDecoder::Open(avi::StreamHandle()), nullptr) << "no stream";
  gdi::BitmapInfoHeader sixteen = gdi::MakeHeader(64, 48, 16);
  EXPECT_EQ(FrameDecoder::Open(Handle(stream), &sixteen), nullptr) << "a 16-bit wanted format";
  gdi::BitmapInfoHeader otherSize = gdi::MakeHeader(32, 48, 24);
  EXPECT_EQ(FrameDecoder::Open(Handle(stream), &otherSize), nullptr) << "a wanted format of another size";
}

TEST(FrameDecoder, GivesNothingOutsideTheStreamOrWhenASampleCannotBeRead) {
  const std::string path = ClipFile(Named("mjpeg"));
  const std::string expected = testsupport::DecodeBgr24(path);
  const size_t frameBytes = 64 * 48 * 3;
  auto stream = LoadVideoStream(path);
  auto decoder = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetFrame(-1), nullptr);
  EXPECT_EQ(decoder->GetFrame(24), nullptr);
  const gdi::BitmapInfoHeader* two = decoder->GetFrame(2);
  ASSERT_NE(two, nullptr);
  stream->failReadsFrom = 5;
  EXPECT_EQ(decoder->GetFrame(5), nullptr);
  EXPECT_TRUE(SamePicture(TopDownBgr(two), expected.substr(frameBytes * 2, frameBytes)))
      << "a failure leaves the last picture";
  stream->failReadsFrom = -1;
  const gdi::BitmapInfoHeader* six = decoder->GetFrame(6);
  ASSERT_NE(six, nullptr);
  EXPECT_TRUE(SamePicture(TopDownBgr(six), expected.substr(frameBytes * 6, frameBytes)));
}

TEST(FrameDecoder, DoesNotKeepItsStreamAndKeepsTheLastPicture) {
  const std::string path = ClipFile(Named("mpeg4"));
  const std::string expected = testsupport::DecodeBgr24(path);
  bool destroyed = false;
  auto stream = LoadVideoStream(path);
  stream->destroyed = &destroyed;
  avi::StreamHandle handle(std::move(stream));
  auto decoder = FrameDecoder::Open(handle);
  ASSERT_NE(decoder, nullptr);
  const gdi::BitmapInfoHeader* first = decoder->GetFrame(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(handle.Release(), avi::AVIERR_OK);
  EXPECT_TRUE(destroyed) << "the decoder held on to the stream";
  EXPECT_EQ(decoder->GetFrame(1), nullptr);
  EXPECT_TRUE(SamePicture(TopDownBgr(first), expected.substr(0, 64 * 48 * 3)));
}

// The preview's way: decode the first frame, let go of the stream and the file, keep the
// decoder and paint from its picture. The file is then free (it can be deleted), the picture
// stays, and further requests fail.
TEST(FrameDecoder, LetsGoOfTheFileWhenItsHandlesAreReleased) {
  testsupport::TempDir dir;
  const std::string path = dir.File("source.avi");
  testsupport::WriteFile(path, testsupport::ReadFile(ClipFile(Named("mpeg4"))));
  const std::string expected = testsupport::DecodeBgr24(path).substr(0, 64 * 48 * 3);
  std::unique_ptr<FrameDecoder> decoder;
  const gdi::BitmapInfoHeader* first = nullptr;
  {
    OpenVideo opened(path);
    ASSERT_TRUE(opened.stream);
    decoder = FrameDecoder::Open(opened.stream);
    ASSERT_NE(decoder, nullptr);
    first = decoder->GetFrame(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(avi::DeleteFile(path), avi::AVIERR_FILEOPEN) << "the open file is protected";
    EXPECT_EQ(opened.stream.Release(), avi::AVIERR_OK);
    EXPECT_EQ(opened.file.Release(), avi::AVIERR_OK);
  }
  EXPECT_EQ(avi::DeleteFile(path), avi::AVIERR_OK) << "the decoder keeps the file open";
  EXPECT_EQ(decoder->GetFrame(1), nullptr);
  EXPECT_TRUE(SamePicture(TopDownBgr(first), expected));
}

TEST(FrameDecoder, DeliversAWantedDepthAndOrientation) {
  const std::string path = ClipFile(Named("mjpeg"));
  const std::string expected = testsupport::DecodeBgr24(path).substr(3 * 64 * 48 * 3, 64 * 48 * 3);
  for (int bits : {24, 32}) {
    for (int height : {48, -48, 0}) {
      gdi::BitmapInfoHeader wanted = gdi::MakeHeader(height ? 64 : 0, height, bits);
      auto stream = LoadVideoStream(path);
      auto decoder = FrameDecoder::Open(Handle(stream), &wanted);
      ASSERT_NE(decoder, nullptr) << bits << " bits, height " << height;
      const gdi::BitmapInfoHeader* dib = decoder->GetFrame(3);
      ASSERT_NE(dib, nullptr);
      EXPECT_EQ(dib->biBitCount, bits);
      EXPECT_EQ(dib->biHeight, height ? height : 48);
      EXPECT_EQ(dib->biSizeImage, gdi::DibStride(64, bits) * 48);
      EXPECT_TRUE(SamePicture(TopDownBgr(dib), expected)) << bits << " bits, height " << height;
    }
  }
}

// A stream whose header gives another size than its pictures have (a damaged or hostile
// header): pictures come scaled to the header's size, which is what callers allocate for, as
// the ffmpeg CLI scales them (bicubic). (A header twice as high as its JPEGs would make them
// fields of an interlaced picture, as FFmpeg reads capture-card MJPEG: only the size is checked
// for a larger header.)
TEST(FrameDecoder, ScalesPicturesToTheSizeTheStreamDeclares) {
  const std::string path = ClipFile(Named("mjpeg"));
  for (std::int32_t width : {32, 640}) {
    const std::int32_t height = width * 3 / 4;
    auto stream = LoadVideoStream(path);
    auto* h = reinterpret_cast<gdi::BitmapInfoHeader*>(stream->format.data());
    h->biWidth = width;
    h->biHeight = height;
    auto decoder = FrameDecoder::Open(Handle(stream));
    ASSERT_NE(decoder, nullptr);
    const gdi::BitmapInfoHeader* dib = decoder->GetFrame(0);
    ASSERT_NE(dib, nullptr) << width;
    EXPECT_EQ(dib->biWidth, width);
    EXPECT_EQ(dib->biHeight, height);
    if (width == 32) {
      const std::string scaled = testsupport::RunOk({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-frames:v", "1",
                                                     "-vf", "scale=32:24:flags=bicubic", "-f", "rawvideo", "-pix_fmt",
                                                     "bgr24", "-"}).out;
      EXPECT_TRUE(SamePicture(TopDownBgr(dib), scaled));
    }
  }
}

// A hand-made 4 × 2 run-length picture (BI_RLE8, decoded by libavcodec's msrle) with a colour
// table: the codec path hands the palette over and turns palette pictures into colours.
TEST(FrameDecoder, PalettisedCodecsUseTheStreamsColourTable) {
  auto stream = std::make_shared<MemoryStream>();
  gdi::BitmapInfoHeader h = gdi::MakeHeader(4, 2, 8);
  h.biCompression = 1;  // BI_RLE8
  h.biClrUsed = 4;
  const std::uint8_t table[16] = {0, 0, 0, 0, 0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0, 0xF0, 0xE0, 0xD0, 0};
  stream->format.resize(40);
  std::memcpy(stream->format.data(), &h, 40);
  stream->format.insert(stream->format.end(), table, table + 16);
  // Bottom row: two pixels of colour 1, two of colour 2; top row: four of colour 3.
  stream->samples.push_back({{2, 1, 2, 2, 0, 0, 4, 3, 0, 1}, true});
  auto decoder = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(decoder, nullptr);
  const gdi::BitmapInfoHeader* dib = decoder->GetFrame(0);
  ASSERT_NE(dib, nullptr);
  const std::string c1("\x10\x20\x30", 3), c2("\x40\x50\x60", 3), c3("\xF0\xE0\xD0", 3);
  EXPECT_EQ(TopDownBgr(dib), c3 + c3 + c3 + c3 + c1 + c1 + c2 + c2);
}

// A stream whose palette changes between frames, as a run-length codec (libavcodec's msrle)
// stores it: the decoder hands each sample the palette in force at it, in order and after
// jumps. The pictures are those of the issue-style ffmpeg fixture (raw pal8 with "00pc"
// chunks), as ffmpeg decodes it, re-encoded losslessly as BI_RLE8 with the same palettes.
TEST(FrameDecoder, PalettisedCodecsFollowPaletteChanges) {
  const std::string path = ClipFile(kPaletteChanges);
  const std::string expected = testsupport::DecodeBgr24Pictures(path);
  const int width = 160, height = 120;
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  ASSERT_EQ(expected.size(), 10 * frameBytes);

  // The palette in force at each sample, through the program's AVI reader, and the samples as
  // run-length pictures: rows bottom-up, runs of one index, end of line, end of picture.
  struct ChangingPalette : MemoryStream {
    std::vector<std::vector<std::uint8_t>> formats;
    avi::Status ReadFormat(long position, void* buffer, long* size) const override {
      const auto& f = formats[static_cast<size_t>(std::clamp<long>(position, 0, Length() - 1))];
      if (!buffer) {
        *size = static_cast<long>(f.size());
        return avi::AVIERR_OK;
      }
      *size = std::min<long>(*size, static_cast<long>(f.size()));
      std::memcpy(buffer, f.data(), static_cast<size_t>(*size));
      return avi::AVIERR_OK;
    }
  };
  auto stream = std::make_shared<ChangingPalette>();
  OpenVideo opened(path);
  ASSERT_TRUE(opened.stream);
  for (long s = 0; s < opened.stream->Length(); ++s) {
    long size = 0;
    ASSERT_EQ(opened.stream->ReadFormat(s, nullptr, &size), avi::AVIERR_OK);
    std::vector<std::uint8_t> format(static_cast<size_t>(size));
    ASSERT_EQ(opened.stream->ReadFormat(s, format.data(), &size), avi::AVIERR_OK);
    auto* h = reinterpret_cast<gdi::BitmapInfoHeader*>(format.data());
    const bool topDown = h->biHeight < 0;
    h->biHeight = height;
    h->biCompression = 1;  // BI_RLE8
    stream->formats.push_back(format);
    std::vector<std::uint8_t> indices(static_cast<size_t>(width) * height);
    ASSERT_EQ(opened.stream->Read(s, 1, indices.data(), static_cast<long>(indices.size()), nullptr, nullptr),
              avi::AVIERR_OK);
    std::vector<std::uint8_t> rle;
    for (int y = height - 1; y >= 0; --y) {
      const std::uint8_t* row = indices.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * width;
      for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
        rle.insert(rle.end(), {static_cast<std::uint8_t>(run), row[x]});
        x += run;
      }
      rle.insert(rle.end(), {0, 0});
    }
    rle.insert(rle.end(), {0, 1});
    // Key frames at 0 and 5 only: a jump decodes from there, through samples of other palettes.
    stream->samples.push_back({rle, s == 0 || s == 5});
  }
  stream->format = stream->formats[0];
  ASSERT_NE(stream->formats[1], stream->formats[0]) << "the fixture changes its palette";

  auto check = [&](FrameDecoder& decoder, long s) {
    const gdi::BitmapInfoHeader* dib = decoder.GetFrame(s);
    ASSERT_NE(dib, nullptr) << "sample " << s;
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), expected.substr(frameBytes * static_cast<size_t>(s), frameBytes)))
        << "sample " << s;
  };
  auto inOrder = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(inOrder, nullptr);
  for (long s = 0; s < 10; ++s) check(*inOrder, s);
  auto jumping = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(jumping, nullptr);
  for (long s : {9L, 3L, 7L, 6L, 0L, 8L, 4L, 2L, 5L, 1L}) check(*jumping, s);
}

// Packed B-frames (Xvid's way in AVI: a sample holds a reference picture and the B-frame shown
// before it, and the next sample is a placeholder) in a stream that ends on a packed sample:
// the last sample shows its B-frame, like every packed sample before it. Decoders drop that
// last B-frame (it waits for a placeholder that never comes); the pictures expected are the
// ffmpeg CLI's for the same stream ended with the placeholder its writer puts after every
// other packed sample.
TEST(FrameDecoder, PackedBFramesEndingOnAPackedSampleGiveEverySampleItsPicture) {
  const std::string path = ClipFile({"xvid_ends_packed", {"-c:v", "libxvid", "-g", "6", "-bf", "2"}, 28});
  auto stream = LoadVideoStream(path);
  auto vops = [](const std::vector<std::uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i + 4 <= b.size(); ++i) n += b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB6;
    return n;
  };
  ASSERT_EQ(vops(stream->samples.back().bytes), 2) << "the fixture ends on a packed sample";
  const auto placeholder = std::find_if(stream->samples.begin(), stream->samples.end(), [&](const auto& s) {
    return !s.bytes.empty() && s.bytes.size() < 10 && vops(s.bytes) == 1;
  });
  ASSERT_NE(placeholder, stream->samples.end());

  // The stream with a placeholder after its last sample, written as an AVI for the CLI.
  testsupport::TempDir dir;
  const std::string completed = dir.File("completed.avi");
  {
    avi::FileHandle file;
    ASSERT_EQ(avi::FileOpen(&file, completed, avi::OF_WRITE | avi::OF_CREATE), avi::AVIERR_OK);
    avi::StreamHandle out;
    ASSERT_EQ(file.CreateStream(&out, stream->info), avi::AVIERR_OK);
    ASSERT_EQ(out->SetFormat(0, stream->format.data(), static_cast<long>(stream->format.size())), avi::AVIERR_OK);
    std::vector<MemoryStream::Sample> samples = stream->samples;
    samples.push_back(*placeholder);
    for (size_t s = 0; s < samples.size(); ++s)
      ASSERT_EQ(out->Write(static_cast<long>(s), 1, samples[s].bytes.data(), static_cast<long>(samples[s].bytes.size()),
                           samples[s].key ? avi::AVIIF_KEYFRAME : 0, nullptr, nullptr),
                avi::AVIERR_OK);
    ASSERT_EQ(out.Release(), avi::AVIERR_OK);
    ASSERT_EQ(file.Release(), avi::AVIERR_OK);
  }
  std::vector<long> sampleBytes;
  for (const auto& s : stream->samples) sampleBytes.push_back(static_cast<long>(s.bytes.size()));
  sampleBytes.push_back(static_cast<long>(placeholder->bytes.size()));
  const size_t frameBytes = 64 * 48 * 3;
  std::vector<std::string> expected = ExpectedPictures(completed, sampleBytes, frameBytes);
  expected.pop_back();
  const long count = stream->Length();
  const std::string asItIs = testsupport::DecodeBgr24Pictures(path);
  ASSERT_GE(asItIs.size(), frameBytes);
  EXPECT_FALSE(SamePicture(expected[static_cast<size_t>(count - 1)], asItIs.substr(asItIs.size() - frameBytes)))
      << "the CLI shows another picture in the last place of the stream as it is";

  auto inOrder = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(inOrder, nullptr);
  for (long s = 0; s < count; ++s) {
    const gdi::BitmapInfoHeader* dib = inOrder->GetFrame(s);
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), expected[static_cast<size_t>(s)])) << "sample " << s;
  }
  // From the end backwards: each jump restarts at a key frame.
  auto jumping = FrameDecoder::Open(Handle(stream));
  ASSERT_NE(jumping, nullptr);
  for (long s = count - 1; s >= 0; --s) {
    const gdi::BitmapInfoHeader* dib = jumping->GetFrame(s);
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), expected[static_cast<size_t>(s)])) << "sample " << s << " backwards";
  }
}

// Uncompressed RGB that some writers tag with its depth and "RGB" instead of BI_RGB: the
// same pictures as the layouts those tags stand for (24 and 32 bits and 5-5-5 as BI_RGB,
// 5-6-5 as bit fields), top-down and bottom-up.
TEST(FrameDecoder, ReadsDepthTaggedRgb) {
  struct Tag {
    int depth;
    int bits;
    std::uint32_t compression;
    std::vector<std::uint8_t> masks;
  };
  const Tag tags[] = {
      {24, 24, gdi::BI_RGB, {}},
      {32, 32, gdi::BI_RGB, {}},
      {15, 16, gdi::BI_RGB, {}},
      {16, 16, gdi::BI_BITFIELDS, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}},
  };
  for (const Tag& t : tags) {
    for (int height : {6, -6}) {
      std::vector<std::uint8_t> bytes(static_cast<size_t>(gdi::DibStride(5, t.bits)) * 6);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
      auto picture = [&](std::uint32_t compression, std::uint16_t bitCount, const std::vector<std::uint8_t>& extra) {
        auto stream = std::make_shared<MemoryStream>();
        gdi::BitmapInfoHeader h = gdi::MakeHeader(5, height, t.bits);
        h.biCompression = compression;
        h.biBitCount = bitCount;
        stream->format.resize(40);
        std::memcpy(stream->format.data(), &h, 40);
        stream->format.insert(stream->format.end(), extra.begin(), extra.end());
        stream->samples.push_back({bytes, true});
        auto decoder = FrameDecoder::Open(Handle(stream));
        const gdi::BitmapInfoHeader* dib = decoder ? decoder->GetFrame(0) : nullptr;
        return dib ? TopDownBgr(dib) : std::string("none");
      };
      const std::string standard = picture(t.compression, static_cast<std::uint16_t>(t.bits), t.masks);
      ASSERT_NE(standard, "none");
      const std::uint32_t tag = avi::MakeFourCC(static_cast<char>(t.depth), 'R', 'G', 'B');
      EXPECT_EQ(picture(tag, static_cast<std::uint16_t>(t.depth), {}), standard) << t.depth << " bits, height " << height;
    }
  }
}

// Every uncompressed layout, hand-made: a 3 × 2 picture whose top row is red, green, blue and
// bottom row white, black, grey, stored bottom-up and top-down, comes out as those colours.
TEST(FrameDecoder, ReadsEveryUncompressedLayout) {
  struct Layout {
    const char* name;
    int bits;
    std::uint32_t compression;
    std::vector<std::uint8_t> table;  // colour table or masks
    std::vector<std::vector<std::uint8_t>> rows;  // top row first, each padded to 4 bytes
  };
  const std::vector<std::uint8_t> palette = {0, 0, 255, 0,     0, 255, 0, 0,   255, 0, 0, 0,
                                             255, 255, 255, 0, 0, 0, 0, 0,     128, 128, 128, 0};
  auto masks = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::vector<std::uint8_t> m(12);
    std::memcpy(&m[0], &r, 4);
    std::memcpy(&m[4], &g, 4);
    std::memcpy(&m[8], &b, 4);
    return m;
  };
  const Layout layouts[] = {
      {"1-bit", 1, gdi::BI_RGB, {0, 0, 0, 0, 255, 255, 255, 0}, {{0xA0, 0, 0, 0}, {0x40, 0, 0, 0}}},
      {"4-bit", 4, gdi::BI_RGB, palette, {{0x01, 0x20, 0, 0}, {0x34, 0x50, 0, 0}}},
      {"8-bit", 8, gdi::BI_RGB, palette, {{0, 1, 2, 0}, {3, 4, 5, 0}}},
      {"16-bit 5-5-5", 16, gdi::BI_RGB, {}, {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}, {0xFF, 0x7F, 0, 0, 0x10, 0x42, 0, 0}}},
      {"16-bit 5-6-5 bit fields", 16, gdi::BI_BITFIELDS, masks(0xF800, 0x07E0, 0x001F),
       {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}, {0xFF, 0xFF, 0, 0, 0x10, 0x84, 0, 0}}},
      {"16-bit 4-4-4 bit fields", 16, gdi::BI_BITFIELDS, masks(0x0F00, 0x00F0, 0x000F),
       {{0x00, 0x0F, 0xF0, 0x00, 0x0F, 0x00, 0, 0}, {0xFF, 0x0F, 0, 0, 0x88, 0x08, 0, 0}}},
      {"24-bit", 24, gdi::BI_RGB, {}, {{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}, {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0}}},
      {"32-bit", 32, gdi::BI_RGB, {}, {{0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9}, {255, 255, 255, 9, 0, 0, 0, 9, 128, 128, 128, 9}}},
      {"32-bit bit fields", 32, gdi::BI_BITFIELDS, masks(0xFF0000, 0xFF00, 0xFF),
       {{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}, {255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 0}}},
  };
  // 5-bit, 6-bit and 4-bit grey widen by repeating their bits: 0x10 -> 132, 0x10/0x20 -> 132/130, 8 -> 136.
  const std::string grey555("\x84\x84\x84", 3), grey565("\x84\x82\x84", 3), grey444("\x88\x88\x88", 3);
  for (const Layout& l : layouts) {
    for (bool topDown : {false, true}) {
      auto stream = std::make_shared<MemoryStream>();
      gdi::BitmapInfoHeader h = gdi::MakeHeader(3, topDown ? -2 : 2, l.bits);
      h.biCompression = l.compression;
      h.biClrUsed = l.bits <= 8 ? static_cast<std::uint32_t>(l.table.size() / 4) : 0;
      stream->format.resize(40);
      std::memcpy(stream->format.data(), &h, 40);
      stream->format.insert(stream->format.end(), l.table.begin(), l.table.end());
      std::vector<std::uint8_t> bytes;
      for (int y = 0; y < 2; ++y) {
        const auto& row = l.rows[static_cast<size_t>(topDown ? y : 1 - y)];
        bytes.insert(bytes.end(), row.begin(), row.end());
      }
      ASSERT_EQ(bytes.size(), h.biSizeImage) << l.name;
      stream->samples.push_back({bytes, true});
      auto decoder = FrameDecoder::Open(Handle(stream));
      ASSERT_NE(decoder, nullptr) << l.name;
      const gdi::BitmapInfoHeader* dib = decoder->GetFrame(0);
      ASSERT_NE(dib, nullptr) << l.name;
      std::string grey("\x80\x80\x80", 3);
      if (l.bits == 16) grey = l.table.empty() ? grey555 : l.table[1] == 0xF8 ? grey565 : grey444;
      std::string expected = std::string("\0\0\xFF\0\xFF\0\xFF\0\0\xFF\xFF\xFF\0\0\0", 15) + grey;
      if (l.bits == 1) expected = std::string("\xFF\xFF\xFF\0\0\0\xFF\xFF\xFF\0\0\0\xFF\xFF\xFF\0\0\0", 18);
      EXPECT_TRUE(SamePicture(TopDownBgr(dib), expected)) << l.name << (topDown ? ", top-down" : ", bottom-up");
    }
  }
}

// Palettised pictures whose format has no colour table after its header (some writers leave it
// out): the missing entries are black. The empty table was once copied through a null pointer,
// which the sanitizer build reports.
TEST(FrameDecoder, PalettisedPicturesWithoutAColourTableAreBlack) {
  for (int bits : {1, 4, 8}) {
    auto stream = std::make_shared<MemoryStream>();
    const gdi::BitmapInfoHeader h = gdi::MakeHeader(3, 2, bits);
    stream->format.resize(40);
    std::memcpy(stream->format.data(), &h, 40);
    stream->samples.push_back({std::vector<std::uint8_t>(h.biSizeImage, 0x5A), true});
    auto decoder = FrameDecoder::Open(Handle(stream));
    ASSERT_NE(decoder, nullptr) << bits;
    const gdi::BitmapInfoHeader* dib = decoder->GetFrame(0);
    ASSERT_NE(dib, nullptr) << bits;
    EXPECT_EQ(TopDownBgr(dib), std::string(18, '\0')) << bits;
  }
}

TEST(FrameDecoder, SurvivesDamagedSamples) {
  for (const SourceClip* clip : {&Named("mjpeg"), &Named("mpeg4")}) {
    const std::string path = ClipFile(*clip);
    const std::string expected = testsupport::DecodeBgr24(path);
    const size_t frameBytes = 64 * 48 * 3;
    auto stream = LoadVideoStream(path);
    std::mt19937 random(3);
    for (long s : {3L, 7L, 8L}) {
      auto& bytes = stream->samples[static_cast<size_t>(s)].bytes;
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    }
    stream->samples[9].bytes.resize(5);
    auto decoder = FrameDecoder::Open(Handle(stream));
    ASSERT_NE(decoder, nullptr);
    for (long s = 0; s < stream->Length(); ++s) decoder->GetFrame(s);
    for (long s : {9L, 3L, 12L}) decoder->GetFrame(s);
    const gdi::BitmapInfoHeader* intact = decoder->GetFrame(20);
    ASSERT_NE(intact, nullptr) << clip->name;
    EXPECT_TRUE(SamePicture(TopDownBgr(intact), expected.substr(frameBytes * 20, frameBytes))) << clip->name;
  }
}

}  // namespace
}  // namespace codec
