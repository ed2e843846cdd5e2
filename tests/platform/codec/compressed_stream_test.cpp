#include "platform/codec/compressed_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <sstream>

#include "codec_test_util.h"
#include "platform/codec/codec_results.h"
#include "platform/codec/compressors.h"
#include "platform/codec/frame_decoder.h"
#include "support/compress_options.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "platform/avi/avi_file.h"

namespace codec {

void PrintTo(const CompressorInfo& c, std::ostream* os) { *os << c.name; }

namespace {

using codectest::Handle;
using codectest::MeanDifference;
using codectest::MemoryStream;
using codectest::SamePicture;
using codectest::TestPicture;
using codectest::TopDownBgr;
using codectest::TopDownRows;

// The empty video stream of a file being written, as the mix creates it from the source's
// header: 25 frames a second.
std::shared_ptr<MemoryStream> OutputStream() {
  auto file = std::make_shared<MemoryStream>();
  file->info.fccType = avi::streamtypeVIDEO;
  file->info.dwScale = 1;
  file->info.dwRate = 25;
  file->info.dwQuality = 0xFFFFFFFF;
  return file;
}

using testsupport::Options;

// What a step that was never taken reads as.
constexpr platform::Code kNotRun{-1, "the step was not taken"};

// What one run of the compressing stream gave.
struct Outcome {
  std::shared_ptr<MemoryStream> file;
  std::vector<std::string> pictures;  // what was given, top-down rows
  avi::Status setFormat = kNotRun;
  std::vector<avi::Status> writes;
  avi::Status release = kNotRun;
  avi::FourCC handler = 0;  // the compressed stream's fccHandler
};

// Compresses `frames` test pictures of width × height at samples 0, 1, ...
Outcome Compress(const CompressOptions& options, int width, int height, int frames, bool topDown = false,
                 std::shared_ptr<MemoryStream> file = OutputStream(),
                 std::vector<std::uint8_t> (*make)(int, int, int) = TestPicture) {
  Outcome run;
  run.file = file;
  avi::StreamHandle compressed;
  EXPECT_EQ(MakeCompressedStream(&compressed, Handle(file), options), avi::AVIERR_OK);
  if (!compressed) return run;
  gdi::BitmapInfoHeader h = gdi::MakeHeader(width, topDown ? -height : height, 24);
  run.setFormat = compressed->SetFormat(0, &h, sizeof h);
  avi::StreamInfo info;
  if (compressed->Info(&info) == avi::AVIERR_OK) run.handler = info.fccHandler;
  if (run.setFormat == avi::AVIERR_OK) {
    const auto stride = static_cast<size_t>(gdi::DibStride(width, 24));
    for (int i = 0; i < frames; ++i) {
      std::vector<std::uint8_t> picture = make(width, height, i);
      run.pictures.push_back(TopDownRows(picture, width, height));
      if (topDown) {  // the same picture, rows the other way round
        std::vector<std::uint8_t> flipped(picture.size());
        for (int y = 0; y < height; ++y)
          std::memcpy(flipped.data() + static_cast<size_t>(y) * stride,
                      picture.data() + static_cast<size_t>(height - 1 - y) * stride, stride);
        picture.swap(flipped);
      }
      run.writes.push_back(compressed->Write(i, 1, picture.data(), static_cast<long>(picture.size()),
                                             avi::AVIIF_KEYFRAME, nullptr, nullptr));
    }
  }
  run.release = compressed.Release();
  return run;
}

// What one run into an AVI file of the program's writer gave.
struct FileOutcome {
  std::vector<std::string> pictures;  // what was given, top-down rows
  avi::Status setFormat = kNotRun;
  std::vector<avi::Status> writes;
  avi::Status releases[3] = {kNotRun, kNotRun, kNotRun};  // uncompressed stream, compressed stream, file
};

// Compresses `frames` test pictures into a new AVI file as the mix does: file, stream from the
// source's header, compressing stream, format, frames, then the releases in the mix's order.
FileOutcome CompressToFile(const std::string& path, const CompressOptions& options, int width, int height, int frames) {
  FileOutcome run;
  avi::FileHandle file;
  EXPECT_EQ(avi::FileOpen(&file, path, avi::OF_WRITE | avi::OF_CREATE), avi::AVIERR_OK);
  avi::StreamInfo info;
  info.fccType = avi::streamtypeVIDEO;
  info.dwScale = 1;
  info.dwRate = 25;
  info.dwQuality = 0xFFFFFFFF;
  info.rcFrame = {0, 0, width, height};
  avi::StreamHandle uncompressed, compressed;
  EXPECT_EQ(file.CreateStream(&uncompressed, info), avi::AVIERR_OK);
  EXPECT_EQ(MakeCompressedStream(&compressed, uncompressed, options), avi::AVIERR_OK);
  if (compressed) {
    gdi::BitmapInfoHeader h = gdi::MakeHeader(width, height, 24);
    run.setFormat = compressed->SetFormat(0, &h, sizeof h);
    for (int i = 0; run.setFormat == avi::AVIERR_OK && i < frames; ++i) {
      const std::vector<std::uint8_t> picture = TestPicture(width, height, i);
      run.pictures.push_back(TopDownRows(picture, width, height));
      run.writes.push_back(compressed->Write(i, 1, picture.data(), static_cast<long>(picture.size()),
                                             avi::AVIIF_KEYFRAME, nullptr, nullptr));
    }
  }
  run.releases[0] = uncompressed.Release();
  run.releases[1] = compressed.Release();
  run.releases[2] = file.Release();
  return run;
}

std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(testsupport::ProbeStream(path, "v:0", "codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames"));
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

std::string KeyFlags(const std::string& path) {
  const std::string out = testsupport::RunOk({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=flags", "-of", "csv=p=0", path}).out;
  std::string keys;
  for (std::string::size_type at = 0; at < out.size(); at = out.find('\n', at) + 1) {
    if (out.find('\n', at) == std::string::npos) break;
    keys += out[at] == 'K' ? 'K' : '.';
  }
  return keys;
}

std::string FourCCText(avi::FourCC f) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((f >> (8 * i)) & 0xFF);
  return s;
}

// The codec ffprobe names for the FourCC each listed compressor writes, and how far a lossy
// one's pictures may stray from the input on average (levels of 255; 4:2:0 chroma and 15-bit
// colour cost about 5 on the test picture, a wrong or upside-down picture far more).
struct Expected {
  const char* codecName;
  double meanError;  // 0: lossless
};
const std::map<avi::FourCC, Expected> kExpected = {
    {0, {"rawvideo", 0}},
    {avi::MakeFourCC('M', 'J', 'P', 'G'), {"mjpeg", 8}},
    {avi::MakeFourCC('F', 'M', 'P', '4'), {"mpeg4", 8}},
    {avi::MakeFourCC('x', 'v', 'i', 'd'), {"mpeg4", 8}},
    {avi::MakeFourCC('H', '2', '6', '4'), {"h264", 8}},
    {avi::MakeFourCC('M', 'P', '4', '3'), {"msmpeg4v3", 8}},
    {avi::MakeFourCC('H', 'F', 'Y', 'U'), {"huffyuv", 0}},
    {avi::MakeFourCC('F', 'F', 'V', 'H'), {"ffvhuff", 0}},
    {avi::MakeFourCC('F', 'F', 'V', '1'), {"ffv1", 0}},
    {avi::MakeFourCC('U', 'L', 'R', 'G'), {"utvideo", 0}},
    {avi::MakeFourCC('M', '8', 'R', 'G'), {"magicyuv", 0}},
    {avi::MakeFourCC('Z', 'M', 'B', 'V'), {"zmbv", 0}},
    {avi::MakeFourCC('M', 'S', 'V', 'C'), {"msvideo1", 8}},
    {avi::MakeFourCC('c', 'v', 'i', 'd'), {"cinepak", 8}},
    {avi::MakeFourCC('M', 'P', 'N', 'G'), {"png", 0}},
};

TEST(Compressors, ListsFullFramesFirstThenTheCodecsAnAviCarries) {
  const std::vector<CompressorInfo> list = InstalledCompressors();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].fccHandler, 0u);
  EXPECT_EQ(list[0].name, "Full Frames (Uncompressed)");
  std::map<avi::FourCC, const CompressorInfo*> byHandler;
  for (const auto& c : list) {
    EXPECT_TRUE(byHandler.emplace(c.fccHandler, &c).second) << "two compressors write " << FourCCText(c.fccHandler);
    EXPECT_FALSE(c.name.empty());
    EXPECT_LE(c.defaultQuality, 10000u);
    EXPECT_GE(c.defaultKeyFrameEvery, 1u);
  }
  // Debian's libavcodec has all of these.
  for (const char* f : {"MJPG", "FMP4", "xvid", "H264", "HFYU", "FFV1", "ULRG", "M8RG", "ZMBV", "MSVC", "cvid", "MPNG"})
    EXPECT_TRUE(byHandler.count(avi::MakeFourCC(f[0], f[1], f[2], f[3]))) << f << " is missing";
  // What each one honours, as measured by the tests below.
  auto at = [&](const char* f) { return byHandler.at(avi::MakeFourCC(f[0], f[1], f[2], f[3])); };
  EXPECT_TRUE(at("MJPG")->honoursQuality && !at("MJPG")->honoursKeyFrames && !at("MJPG")->honoursDataRate);
  EXPECT_TRUE(at("xvid")->honoursQuality && at("xvid")->honoursKeyFrames && !at("xvid")->honoursDataRate);
  EXPECT_TRUE(at("H264")->honoursQuality && at("H264")->honoursKeyFrames && at("H264")->honoursDataRate);
  EXPECT_TRUE(!at("HFYU")->honoursQuality && !at("HFYU")->honoursKeyFrames && at("HFYU")->lossless);
  EXPECT_TRUE(!at("ZMBV")->honoursQuality && at("ZMBV")->honoursKeyFrames && !at("ZMBV")->honoursDataRate);
}

class EveryCompressor : public testing::TestWithParam<CompressorInfo> {};

// Six frames of a known picture through the compressing stream into an AVI file: the ffmpeg
// CLI reads the codec, frame count, rate and size we meant; lossless compressors give the
// pictures back exactly, lossy ones close; our decoder reads the file as the CLI does.
TEST_P(EveryCompressor, WritesAFileTheFfmpegCliReads) {
  const CompressorInfo& c = GetParam();
  ASSERT_TRUE(kExpected.count(c.fccHandler)) << "no expectations for " << c.name;
  const Expected& expected = kExpected.at(c.fccHandler);
  const int frames = 6;
  testsupport::TempDir dir;
  const std::string path = dir.File("out.avi");
  FileOutcome run = CompressToFile(path, Options(c.fccHandler), 64, 48, frames);
  ASSERT_EQ(run.setFormat, avi::AVIERR_OK) << run.setFormat;
  for (avi::Status w : run.writes) EXPECT_EQ(w, avi::AVIERR_OK);
  for (avi::Status r : run.releases) EXPECT_EQ(r, avi::AVIERR_OK);

  auto probe = Probe(path);
  EXPECT_EQ(probe["codec_name"], expected.codecName);
  EXPECT_EQ(probe["width"], "64");
  EXPECT_EQ(probe["height"], "48");
  EXPECT_EQ(probe["r_frame_rate"], "25/1");
  EXPECT_EQ(probe["nb_read_frames"], std::to_string(frames));
  if (c.fccHandler) {
    EXPECT_EQ(probe["codec_tag_string"], FourCCText(c.fccHandler));
  }

  const std::string decoded = testsupport::DecodeBgr24(path);
  const size_t frameBytes = 64 * 48 * 3;
  ASSERT_EQ(decoded.size(), frameBytes * frames);
  // Our reader and decoder see what the CLI sees.
  avi::FileHandle file;
  ASSERT_EQ(avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK);
  avi::StreamHandle stream;
  ASSERT_EQ(file.GetStream(&stream, avi::streamtypeVIDEO, 0), avi::AVIERR_OK);
  ASSERT_EQ(stream->Length(), frames);
  EXPECT_EQ(stream->PreviousKeyFrame(0), 0);
  gdi::BitmapInfoHeader written;
  long size = sizeof written;
  ASSERT_EQ(stream->ReadFormat(0, &written, &size), avi::AVIERR_OK);
  EXPECT_EQ(written.biCompression, c.fccHandler) << FourCCText(written.biCompression);
  // The stream header names the compressor too (0 for full frames), as read back and as stored.
  avi::StreamInfo header;
  ASSERT_EQ(stream->Info(&header), avi::AVIERR_OK);
  EXPECT_EQ(header.fccHandler, c.fccHandler) << FourCCText(header.fccHandler);
  {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t strh = bytes.find("strh");
    ASSERT_NE(strh, std::string::npos);
    ASSERT_EQ(bytes.substr(strh + 8, 4), "vids");
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes.data() + strh + 12, 4);
    EXPECT_EQ(stored, c.fccHandler) << FourCCText(stored);
  }
  auto ours = FrameDecoder::Open(stream);
  ASSERT_NE(ours, nullptr);
  for (int i = 0; i < frames; ++i) {
    const std::string cli = decoded.substr(frameBytes * static_cast<size_t>(i), frameBytes);
    if (expected.meanError == 0)
      EXPECT_TRUE(SamePicture(cli, run.pictures[static_cast<size_t>(i)])) << "frame " << i;
    else
      EXPECT_LT(MeanDifference(cli, run.pictures[static_cast<size_t>(i)]), expected.meanError) << "frame " << i;
    const gdi::BitmapInfoHeader* dib = ours->GetFrame(i);
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), cli)) << "our decoder, frame " << i;
  }
}

// The compressing stream's own side, on a stream in memory: the format it sets, its handler,
// and that releasing it lets go of the file stream.
TEST_P(EveryCompressor, SetsTheFormatAndLetsGoOfTheFileStream) {
  const CompressorInfo& c = GetParam();
  Outcome run = Compress(Options(c.fccHandler), 64, 48, 2);
  ASSERT_EQ(run.setFormat, avi::AVIERR_OK);
  EXPECT_EQ(run.release, avi::AVIERR_OK);
  EXPECT_EQ(run.file.use_count(), 1) << "the released compressed stream still holds the file stream";
  EXPECT_EQ(run.file->finishCalls, 0) << "the test still holds the file stream";
  ASSERT_EQ(run.file->Length(), 2);
  EXPECT_TRUE(run.file->samples[0].key);
  gdi::BitmapInfoHeader written;
  ASSERT_GE(run.file->format.size(), sizeof written);
  std::memcpy(&written, run.file->format.data(), sizeof written);
  EXPECT_EQ(written.biCompression, c.fccHandler);
  EXPECT_EQ(written.biWidth, 64);
  EXPECT_EQ(written.biHeight, 48);
  EXPECT_EQ(written.biSize, run.file->format.size()) << "the header counts the extradata after it";
  EXPECT_EQ(run.handler, c.fccHandler);
}

// A source's header may claim any frame rate: one frame in 19 days (Xvid divided by zero and
// killed the process), a billion frames a second (a time base that reduced to 0, which encoders
// refuse), or no rate at all. Every compressor takes the frames all the same.
TEST_P(EveryCompressor, TakesAnyFrameRateTheHeaderClaims) {
  const CompressorInfo& c = GetParam();
  const struct {
    std::uint32_t scale, rate;
  } rates[] = {{16711681, 10}, {1, 1000000000}, {3600, 1}, {1, 65535}, {0, 25}, {1, 0}};
  for (const auto& r : rates) {
    SCOPED_TRACE(std::to_string(r.scale) + "/" + std::to_string(r.rate));
    std::shared_ptr<MemoryStream> file = OutputStream();
    file->info.dwScale = r.scale;
    file->info.dwRate = r.rate;
    Outcome run = Compress(Options(c.fccHandler), 64, 48, 3, false, file);
    ASSERT_EQ(run.setFormat, avi::AVIERR_OK);
    for (const avi::Status& w : run.writes) EXPECT_EQ(w, avi::AVIERR_OK);
    EXPECT_EQ(run.release, avi::AVIERR_OK);
    EXPECT_EQ(run.file->Length(), 3);
  }
}

int ProcessThreads() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A cap of one thread: while the compressor is open and working, the process has one thread
// more than before (the stream's own, which compresses while the caller makes the next
// picture) and none of the codec's or of the conversion's (without the cap, MPEG-4, Xvid,
// H.264 and the lossless codecs with threads start two to six).
TEST_P(EveryCompressor, KeepsToTheThreadsItIsGiven) {
  const CompressorInfo& c = GetParam();
  const int before = ProcessThreads();
  CompressOptions options = Options(c.fccHandler);
  options.threads = 1;
  options.roomAfterPictures = true;
  auto file = OutputStream();
  avi::StreamHandle compressed;
  ASSERT_EQ(MakeCompressedStream(&compressed, Handle(file), options), avi::AVIERR_OK);
  gdi::BitmapInfoHeader h = gdi::MakeHeader(320, 240, 24);
  ASSERT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
  std::vector<std::uint8_t> picture = TestPicture(320, 240, 0);
  picture.resize(picture.size() + kPictureSlack);
  int most = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(compressed->Write(i, 1, picture.data(), static_cast<long>(picture.size()), 0, nullptr, nullptr),
              avi::AVIERR_OK);
    most = std::max(most, ProcessThreads());
  }
  EXPECT_LE(most - before, c.fccHandler ? 1 : 0) << c.name << ": " << before << " threads before, " << most << " while it worked";
  EXPECT_EQ(compressed.Release(), avi::AVIERR_OK);
  EXPECT_EQ(file->Length(), 3);
}

INSTANTIATE_TEST_SUITE_P(Installed, EveryCompressor, testing::ValuesIn(InstalledCompressors()),
                         [](const testing::TestParamInfo<CompressorInfo>& info) {
                           std::string name = info.param.fccHandler ? FourCCText(info.param.fccHandler) : "Full";
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

std::vector<CompressorInfo> Honouring(bool CompressorInfo::*what) {
  std::vector<CompressorInfo> list;
  for (const auto& c : InstalledCompressors())
    if (c.*what) list.push_back(c);
  return list;
}

// A key frame at least every N frames when asked (3 here: never three non-key frames in a
// row; compressors may add key frames of their own, at scene cuts or where a key frame costs
// no more), as ffprobe reads the file's flags.
TEST(Compressors, KeepTheKeyFrameIntervalTheyHonour) {
  const auto honouring = Honouring(&CompressorInfo::honoursKeyFrames);
  ASSERT_GE(honouring.size(), 6u);
  for (const CompressorInfo& c : honouring) {
    CompressOptions options = Options(c.fccHandler);
    options.dwFlags = AVICOMPRESSF_KEYFRAMES;
    options.dwKeyFrameEvery = 3;
    testsupport::TempDir dir;
    FileOutcome run = CompressToFile(dir.File("k.avi"), options, 64, 48, 10);
    ASSERT_EQ(run.setFormat, avi::AVIERR_OK) << c.name;
    const std::string keys = KeyFlags(dir.File("k.avi"));
    ASSERT_EQ(keys.size(), 10u) << c.name;
    EXPECT_EQ(keys[0], 'K') << c.name << ": " << keys;
    EXPECT_EQ(keys.find("..."), std::string::npos) << c.name << ": " << keys;
    // Left to itself the compressor takes its own interval, longer than 3 frames here.
    Outcome own = Compress(Options(c.fccHandler), 64, 48, 10);
    int keyCount = 0;
    for (const auto& sample : own.file->samples) keyCount += sample.key;
    EXPECT_LT(keyCount, 4) << c.name << " makes more key frames than asked for by default";
  }
}

// The interval the dialog shows is the one the file gets, for every compressor: its own
// interval when none is chosen (every frame for intra-only ones), the chosen one otherwise.
// As ffprobe reads the flags: a key frame first, then never more than the interval apart, and
// that far apart at least once (a compressor may add key frames of its own, as x264 does at
// what it takes for a scene cut).
TEST(Compressors, MakeKeyFramesAtTheIntervalTheDialogShows) {
  for (const CompressorInfo& c : InstalledCompressors()) {
    for (std::uint32_t asked : {0u, 5u}) {
      const std::uint32_t every = !c.honoursKeyFrames ? 1 : asked ? asked : c.defaultKeyFrameEvery;
      CompressOptions options = Options(c.fccHandler);
      if (asked) {
        options.dwFlags = AVICOMPRESSF_KEYFRAMES;
        options.dwKeyFrameEvery = asked;
      }
      const int frames = static_cast<int>(2 * every + 2);
      testsupport::TempDir dir;
      FileOutcome run = CompressToFile(dir.File("k.avi"), options, 64, 48, frames);
      ASSERT_EQ(run.setFormat, avi::AVIERR_OK) << c.name;
      const std::string keys = KeyFlags(dir.File("k.avi"));
      ASSERT_EQ(keys.size(), static_cast<size_t>(frames)) << c.name;
      EXPECT_EQ(keys[0], 'K') << c.name << ": " << keys;
      size_t longest = 0;
      for (size_t at = 0, next; at < keys.size(); at = next) {
        next = keys.find('K', at + 1);
        if (next == std::string::npos) next = keys.size();
        longest = std::max(longest, next - at);
      }
      EXPECT_EQ(longest, every) << c.name << ", key frame every " << asked << " asked: " << keys;
    }
  }
}

// Higher quality: a larger file whose pictures are closer to the input.
TEST(Compressors, FollowTheQualityTheyHonour) {
  const auto honouring = Honouring(&CompressorInfo::honoursQuality);
  ASSERT_GE(honouring.size(), 5u);
  for (const CompressorInfo& c : honouring) {
    double error[2];
    size_t bytes[2];
    for (int i = 0; i < 2; ++i) {
      CompressOptions options = Options(c.fccHandler);
      options.dwQuality = i == 0 ? 1500 : 9500;
      Outcome run = Compress(options, 64, 48, 4);
      ASSERT_EQ(run.setFormat, avi::AVIERR_OK) << c.name;
      bytes[i] = run.file->AllBytes().size();
      auto decoder = FrameDecoder::Open(Handle(run.file));
      ASSERT_NE(decoder, nullptr);
      error[i] = 0;
      for (int f = 0; f < 4; ++f) error[i] += MeanDifference(TopDownBgr(decoder->GetFrame(f)), run.pictures[static_cast<size_t>(f)]);
    }
    EXPECT_GT(bytes[1], bytes[0]) << c.name;
    EXPECT_LT(error[1], error[0]) << c.name;
  }
}

// Compressors that do not claim quality or data rate indeed ignore them: the same bytes.
TEST(Compressors, IgnoreWhatTheyDoNotClaim) {
  for (const CompressorInfo& c : InstalledCompressors()) {
    if (c.fccHandler == 0) continue;
    CompressOptions plain = Options(c.fccHandler);
    plain.dwQuality = 9500;
    const std::string reference = Compress(plain, 64, 48, 3).file->AllBytes();
    if (!c.honoursQuality) {
      CompressOptions low = plain;
      low.dwQuality = 500;
      EXPECT_EQ(Compress(low, 64, 48, 3).file->AllBytes(), reference) << c.name << " and quality";
    }
    if (!c.honoursDataRate) {
      CompressOptions rate = plain;
      rate.dwFlags = AVICOMPRESSF_DATARATE;
      rate.dwBytesPerSecond = 1000;
      EXPECT_EQ(Compress(rate, 64, 48, 3).file->AllBytes(), reference) << c.name << " and data rate";
    }
  }
}

// A data rate: one second of pictures no compressor can predict comes out near the rate asked
// for, and larger for a higher rate.
TEST(Compressors, KeepTheDataRateTheyHonour) {
  const auto honouring = Honouring(&CompressorInfo::honoursDataRate);
  ASSERT_GE(honouring.size(), 3u);
  for (const CompressorInfo& c : honouring) {
    size_t bytes[2];
    const std::uint32_t rates[2] = {64000, 128000};
    for (int i = 0; i < 2; ++i) {
      CompressOptions options = Options(c.fccHandler);
      options.dwFlags = AVICOMPRESSF_DATARATE;
      options.dwBytesPerSecond = rates[i];
      Outcome run = Compress(options, 160, 120, 25, false, OutputStream(), codectest::NoisyPicture);
      ASSERT_EQ(run.setFormat, avi::AVIERR_OK) << c.name;
      bytes[i] = run.file->AllBytes().size();
      EXPECT_GT(bytes[i], rates[i] * 6 / 10) << c.name << " at " << rates[i] << " bytes per second";
      EXPECT_LT(bytes[i], rates[i] * 16 / 10) << c.name << " at " << rates[i] << " bytes per second";
    }
    EXPECT_GT(bytes[1], bytes[0] * 13 / 10) << c.name;
  }
}

// The rates people ask of small videos, down to 20 000 bytes per second at 320 x 240: over
// two seconds, the file lands within 0.6 to 1.6 times the rate asked, for pictures that are
// easy to predict and for noise alike. Compressors whose rate control cannot keep that (Motion
// JPEG, intra-only, writes 3.8 times 20 000; Xvid 2.4 times) do not claim a data rate.
TEST(Compressors, LandNearTheDataRateTheyHonour) {
  struct Case {
    bool noisy;
    std::uint32_t rate;
  };
  const Case cases[] = {{false, 20000}, {true, 20000}, {true, 80000}};
  const auto honouring = Honouring(&CompressorInfo::honoursDataRate);
  ASSERT_GE(honouring.size(), 3u);
  for (const CompressorInfo& c : honouring) {
    for (const Case& k : cases) {
      CompressOptions options = Options(c.fccHandler);
      options.dwFlags = AVICOMPRESSF_DATARATE;
      options.dwBytesPerSecond = k.rate;
      Outcome run = Compress(options, 320, 240, 50, false, OutputStream(),
                             k.noisy ? codectest::NoisyPicture : TestPicture);
      ASSERT_EQ(run.setFormat, avi::AVIERR_OK) << c.name;
      const double perSecond = static_cast<double>(run.file->AllBytes().size()) / 2;
      EXPECT_GT(perSecond, k.rate * 0.6) << c.name << " at " << k.rate << (k.noisy ? ", noise" : "");
      EXPECT_LT(perSecond, k.rate * 1.6) << c.name << " at " << k.rate << (k.noisy ? ", noise" : "");
    }
  }
}

constexpr avi::FourCC F(const char (&f)[5]) { return avi::MakeFourCC(f[0], f[1], f[2], f[3]); }

// Formats and sizes a compressor cannot take: a non-zero result, a description the user can
// read, no format on the file stream and no frame taken.
TEST(CompressedStream, RefusesFormatsAndSizesWithADescription) {
  struct Case {
    avi::FourCC handler;
    int width, height, bits;
    avi::HRESULT result;
    const char* saying;  // part of the message
  };
  const Case cases[] = {
      {F("H264"), 63, 48, 24, CODEC_E_BADSIZE, "the H.264 (x264) compressor needs an even width and height (63 x 48)"},
      {F("xvid"), 64, 47, 24, CODEC_E_BADSIZE, "64 x 47"},
      {F("MSVC"), 66, 50, 24, CODEC_E_BADSIZE, "multiples of 4"},
      {F("cvid"), 62, 46, 24, CODEC_E_BADSIZE, "Cinepak"},
      {F("FMP4"), 8200, 8, 24, CODEC_E_BADSIZE, "dimensions too large"},
      {F("MJPG"), 20000, 8, 24, CODEC_E_BADSIZE, "20000 x 8"},
      {F("MJPG"), 0, 48, 24, CODEC_E_BADSIZE, "0 x 48"},
      {F("MJPG"), 64, 48, 16, avi::AVIERR_BADFORMAT, "24-bit"},
      {0, 64, 48, 32, avi::AVIERR_BADFORMAT, "24-bit"},
  };
  for (const Case& c : cases) {
    auto file = OutputStream();
    avi::StreamHandle compressed;
    ASSERT_EQ(MakeCompressedStream(&compressed, Handle(file), Options(c.handler)), avi::AVIERR_OK);
    gdi::BitmapInfoHeader h = gdi::MakeHeader(c.width, c.height, c.bits);
    const avi::Status result = compressed->SetFormat(0, &h, sizeof h);
    ASSERT_FALSE(result.ok()) << c.width << " x " << c.height << " for " << FourCCText(c.handler);
    EXPECT_EQ(result.code(), c.result) << result;
    EXPECT_NE(result.error().message().find(c.saying), std::string::npos) << result;
    EXPECT_TRUE(file->format.empty());
    std::vector<std::uint8_t> picture(64 * 48 * 3);
    EXPECT_EQ(compressed->Write(0, 1, picture.data(), static_cast<long>(picture.size()), 0, nullptr, nullptr),
              CODEC_E_NOFORMAT);
    EXPECT_TRUE(file->samples.empty());
  }

  // A header too short to be one; a second format after the first.
  avi::StreamHandle compressed;
  ASSERT_EQ(MakeCompressedStream(&compressed, Handle(OutputStream()), Options(F("MJPG"))), avi::AVIERR_OK);
  gdi::BitmapInfoHeader h = gdi::MakeHeader(64, 48, 24);
  EXPECT_EQ(compressed->SetFormat(0, &h, 20), avi::AVIERR_BADFORMAT);
  EXPECT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
  const avi::Status again = compressed->SetFormat(0, &h, sizeof h);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "the compressor's input format is set already");
}

TEST(CompressedStream, IsMadeForKnownCompressorsOnVideoStreamsOnly) {
  avi::StreamHandle compressed;
  EXPECT_EQ(MakeCompressedStream(&compressed, Handle(OutputStream()), Options(F("QZX9"))), avi::AVIERR_NOCOMPRESSOR);
  EXPECT_FALSE(compressed);
  auto audio = OutputStream();
  audio->info.fccType = avi::streamtypeAUDIO;
  EXPECT_EQ(MakeCompressedStream(&compressed, Handle(audio), Options(0)), avi::AVIERR_UNSUPPORTED);
  EXPECT_EQ(MakeCompressedStream(&compressed, avi::StreamHandle(), Options(0)), avi::AVIERR_BADHANDLE);
  EXPECT_EQ(MakeCompressedStream(nullptr, Handle(OutputStream()), Options(0)), avi::AVIERR_BADPARAM);
  // A zeroed options record, and the "DIB " handler, ask for uncompressed frames.
  for (avi::FourCC handler : {avi::FourCC{0}, F("DIB ")}) {
    CompressOptions zeroed;
    zeroed.fccHandler = handler;
    Outcome run = Compress(zeroed, 64, 48, 1);
    EXPECT_EQ(run.setFormat, avi::AVIERR_OK);
    EXPECT_EQ(run.handler, 0u);
    gdi::BitmapInfoHeader written;
    std::memcpy(&written, run.file->format.data(), 40);
    EXPECT_EQ(written.biCompression, gdi::BI_RGB);
  }
}

// Uncompressed output: the pictures' bytes as given, every one a key frame, rows in the order
// given (bottom-up, or top-down with a negative height).
TEST(CompressedStream, WritesUncompressedPicturesByteForByte) {
  for (bool topDown : {false, true}) {
    Outcome run = Compress(Options(0), 61, 7, 3, topDown);
    ASSERT_EQ(run.setFormat, avi::AVIERR_OK);
    ASSERT_EQ(run.file->format.size(), 40u);
    gdi::BitmapInfoHeader written;
    std::memcpy(&written, run.file->format.data(), 40);
    EXPECT_EQ(written.biBitCount, 24);
    EXPECT_EQ(written.biHeight, topDown ? -7 : 7);
    EXPECT_EQ(written.biSizeImage, 184u * 7);
    ASSERT_EQ(run.file->Length(), 3);
    for (int i = 0; i < 3; ++i) {
      std::vector<std::uint8_t> given = TestPicture(61, 7, i);
      if (topDown) {
        std::vector<std::uint8_t> flipped(given.size());
        for (int y = 0; y < 7; ++y) std::memcpy(&flipped[static_cast<size_t>(y) * 184], &given[static_cast<size_t>(6 - y) * 184], 184);
        given.swap(flipped);
      }
      EXPECT_EQ(run.file->samples[static_cast<size_t>(i)].bytes, given) << "sample " << i;
      EXPECT_TRUE(run.file->samples[static_cast<size_t>(i)].key);
    }
  }
}

// Top-down pictures compress to the same pictures as bottom-up ones.
TEST(CompressedStream, TakesTopDownPictures) {
  for (avi::FourCC handler : {F("HFYU"), F("MJPG")}) {
    Outcome up = Compress(Options(handler), 64, 48, 2, false);
    Outcome down = Compress(Options(handler), 64, 48, 2, true);
    ASSERT_EQ(down.setFormat, avi::AVIERR_OK);
    auto a = FrameDecoder::Open(Handle(up.file));
    auto b = FrameDecoder::Open(Handle(down.file));
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(SamePicture(TopDownBgr(b->GetFrame(i)), TopDownBgr(a->GetFrame(i))));
  }
}

// A failing file stream: the failure comes back from the call that wrote the sample, which is
// a later Write or the release for compressors that hold frames back; samples come in order.
TEST(CompressedStream, ReportsWriteFailuresOfTheFile) {
  for (avi::FourCC handler : {avi::FourCC{0}, F("MJPG"), F("H264"), F("HFYU")}) {
    auto file = OutputStream();
    file->failWritesFrom = 5;
    Outcome run = Compress(Options(handler), 64, 48, 6, false, file);
    ASSERT_EQ(run.writes.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(run.writes[static_cast<size_t>(i)], avi::AVIERR_OK) << FourCCText(handler);
    EXPECT_TRUE(run.writes[5] == avi::AVIERR_FILEWRITE || run.release == avi::AVIERR_FILEWRITE) << FourCCText(handler);
    EXPECT_EQ(file->Length(), 5);
  }
  Outcome x264 = Compress(Options(F("H264")), 64, 48, 6, false, [] {
    auto file = OutputStream();
    file->failWritesFrom = 5;
    return file;
  }());
  EXPECT_EQ(x264.release, avi::AVIERR_FILEWRITE) << "x264 holds the last frames until the release";
  EXPECT_EQ(x264.writes[5], avi::AVIERR_OK);

  avi::StreamHandle compressed;
  ASSERT_EQ(MakeCompressedStream(&compressed, Handle(OutputStream()), Options(F("MJPG"))), avi::AVIERR_OK);
  gdi::BitmapInfoHeader h = gdi::MakeHeader(64, 48, 24);
  ASSERT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
  std::vector<std::uint8_t> picture = TestPicture(64, 48, 0);
  const long bytes = static_cast<long>(picture.size());
  EXPECT_EQ(compressed->Write(3, 1, picture.data(), bytes, 0, nullptr, nullptr), avi::AVIERR_OK);
  EXPECT_EQ(compressed->Write(2, 1, picture.data(), bytes, 0, nullptr, nullptr), avi::AVIERR_BADPARAM);
  EXPECT_EQ(compressed->Write(4, 1, picture.data(), bytes - 1, 0, nullptr, nullptr), avi::AVIERR_BADSIZE);
  EXPECT_EQ(compressed->Write(5, 2, picture.data(), bytes, 0, nullptr, nullptr), avi::AVIERR_BADPARAM);
  EXPECT_EQ(compressed.Release(), avi::AVIERR_OK);
}

// Flat colours survive compression and decoding with their values: the compressors and the
// decoders use one matrix and range, and H.264 says which.
TEST(CompressedStream, KeepsColoursThroughCompressionAndDecoding) {
  const std::uint8_t colours[][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}, {128, 128, 128},
                                     {40, 90, 200}, {0, 0, 0}, {200, 220, 30}};
  const int width = 128, height = 64, stride = width * 3;
  std::vector<std::uint8_t> picture(static_cast<size_t>(stride) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(&picture[static_cast<size_t>(y * stride + x * 3)], colours[(x / 32) + 4 * (y / 32)], 3);
  for (avi::FourCC handler : {F("MJPG"), F("FMP4"), F("H264"), F("MP43")}) {
    auto file = OutputStream();
    avi::StreamHandle compressed;
    ASSERT_EQ(MakeCompressedStream(&compressed, Handle(file), Options(handler)), avi::AVIERR_OK);
    gdi::BitmapInfoHeader h = gdi::MakeHeader(width, height, 24);
    ASSERT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
    ASSERT_EQ(compressed->Write(0, 1, picture.data(), static_cast<long>(picture.size()), 0, nullptr, nullptr), avi::AVIERR_OK);
    ASSERT_EQ(compressed.Release(), avi::AVIERR_OK);
    auto decoder = FrameDecoder::Open(Handle(file));
    ASSERT_NE(decoder, nullptr);
    const gdi::BitmapInfoHeader* dib = decoder->GetFrame(0);
    ASSERT_NE(dib, nullptr);
    const auto* rows = reinterpret_cast<const std::uint8_t*>(dib) + 40;
    for (int patch = 0; patch < 8; ++patch) {
      const int x = (patch % 4) * 32 + 16, y = (patch / 4) * 32 + 16;  // the middle of the patch, counted from the bottom
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rows[y * stride + x * 3 + k], colours[patch][k], 3)
            << FourCCText(handler) << ", patch " << patch << ", byte " << k;
    }
  }
}

}  // namespace
}  // namespace codec
