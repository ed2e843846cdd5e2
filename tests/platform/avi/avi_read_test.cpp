// Reading: files made by ffmpeg in many codecs must read exactly as ffmpeg demuxes them, and
// hand-made layouts (rec lists, missing pad bytes, stray bytes, absolute or missing idx1) must
// read their chunks back.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "avi_test_util.h"
#include "support/fixtures.h"
#include "platform/avi/avi_file.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

struct ClipCase {
  const char* name;
  std::vector<std::string> videoArgs;
  const char* audioCodec;  // nullptr: no audio
  bool topDown;            // ffmpeg stores raw frames top-down (negative biHeight)
};
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

std::string ClipFile(const ClipCase& c) {
  std::vector<std::string> args = {"-c:v"};
  args.insert(args.end(), c.videoArgs.begin(), c.videoArgs.end());
  if (c.audioCodec) args.insert(args.end(), {"-c:a", c.audioCodec});
  return TestClip(args, c.audioCodec != nullptr);
}

std::string Reduced(std::uint32_t scale, std::uint32_t rate) {
  std::uint32_t g = std::gcd(scale, rate);
  if (g == 0) g = 1;
  return std::to_string(scale / g) + "/" + std::to_string(rate / g);
}

std::int32_t FormatInt(const std::string& f, std::size_t at) { return static_cast<std::int32_t>(LoadU32(f, at)); }
std::uint16_t FormatShort(const std::string& f, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(f[at]) | static_cast<unsigned char>(f[at + 1]) << 8);
}

std::string ReadWholeFormat(const StreamHandle& s) {
  long size = 0;
  EXPECT_EQ(s->ReadFormat(s->Start(), nullptr, &size), AVIERR_OK);
  std::string format(static_cast<std::size_t>(size), '\0');
  EXPECT_EQ(s->ReadFormat(s->Start(), format.data(), &size), AVIERR_OK);
  EXPECT_EQ(size, static_cast<long>(format.size()));
  return format;
}

class FfmpegClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(FfmpegClip, ReadsAsFfmpegDemuxesIt) {
  const ClipCase& c = GetParam();
  const std::string path = ClipFile(c);
  const auto probed = ProbeStreams(path);
  ASSERT_EQ(probed.size(), c.audioCodec ? 2u : 1u);
  const ProbedStream& pv = probed[0];

  FileHandle file;
  ASSERT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  FileInfo info;
  ASSERT_EQ(file.Info(&info), AVIERR_OK);
  EXPECT_EQ(static_cast<long>(info.dwWidth), pv.GetLong("width"));
  EXPECT_EQ(static_cast<long>(info.dwHeight), pv.GetLong("height"));
  EXPECT_EQ(info.dwStreams, probed.size());

  // Video: header, format and every frame's bytes and key flag.
  StreamHandle video;
  ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
  StreamInfo vi;
  ASSERT_EQ(video->Info(&vi), AVIERR_OK);
  EXPECT_EQ(vi.fccType, streamtypeVIDEO);
  EXPECT_EQ(static_cast<long>(vi.fccHandler), pv.GetLong("codec_tag"));  // ffmpeg stores the codec tag there
  EXPECT_EQ(Reduced(vi.dwScale, vi.dwRate), pv.Get("time_base"));
  EXPECT_EQ(video->Start(), 0);
  EXPECT_EQ(video->Length(), pv.GetLong("nb_frames"));
  EXPECT_EQ(static_cast<long>(vi.dwLength), video->Length());

  const std::string vf = ReadWholeFormat(video);
  ASSERT_GE(vf.size(), 40u);
  EXPECT_EQ(FormatInt(vf, 4), pv.GetLong("width"));
  EXPECT_EQ(std::abs(FormatInt(vf, 8)), pv.GetLong("height"));
  EXPECT_EQ(FormatInt(vf, 8) < 0, c.topDown);
  EXPECT_EQ(static_cast<long>(LoadU32(vf, 16)), pv.GetLong("codec_tag"));
  // Extradata (a palette, codec setup) is what follows the 40-byte header; ffmpeg takes it from
  // there, or from the packets when there is none.
  if (vf.size() > 40) {
    EXPECT_EQ(vf.substr(40), pv.extradata);
  }

  const Samples frames = ReadEverySample(video);
  const auto packets = ProbePackets(path, 0);
  std::vector<long> sizes, expectedSizes;
  std::vector<bool> keys, expectedKeys;
  for (std::size_t i = 0; i < frames.data.size(); ++i) {
    if (frames.data[i].empty()) continue;  // ffmpeg skips dropped frames
    sizes.push_back(static_cast<long>(frames.data[i].size()));
    keys.push_back(frames.key[i]);
  }
  for (const auto& p : packets) {
    expectedSizes.push_back(p.size);
    expectedKeys.push_back(p.key);
  }
  EXPECT_EQ(sizes, expectedSizes);
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_EQ(static_cast<long>(sizes.size()), pv.GetLong("nb_read_packets"));
  EXPECT_TRUE(Joined(frames.data) == StreamPayload(path, "0:v:0")) << "video bytes differ from ffmpeg's";

  StreamHandle audio;
  if (!c.audioCodec) {
    EXPECT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_NODATA);
    return;
  }
  const ProbedStream& pa = probed[1];
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_EQ(file.GetStream(&audio, streamtypeAUDIO, 1), AVIERR_NODATA);
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  StreamInfo ai;
  ASSERT_EQ(audio->Info(&ai), AVIERR_OK);
  EXPECT_EQ(ai.fccType, streamtypeAUDIO);
  EXPECT_EQ(ai.fccHandler, 1u);  // what ffmpeg's muxer stores for audio
  EXPECT_EQ(Reduced(ai.dwScale, ai.dwRate), pa.Get("time_base"));
  EXPECT_EQ(audio->Length(), pa.GetLong("nb_frames"));

  const std::string af = ReadWholeFormat(audio);
  ASSERT_GE(af.size(), 16u);
  EXPECT_EQ(FormatShort(af, 0), pa.GetLong("codec_tag"));
  EXPECT_EQ(FormatShort(af, 2), pa.GetLong("channels"));
  EXPECT_EQ(static_cast<long>(LoadU32(af, 4)), pa.GetLong("sample_rate"));
  if (af.size() > 18) {
    EXPECT_EQ(af.substr(18), pa.extradata);
  }

  EXPECT_TRUE(ReadByConvenientChunks(audio) == testsupport::AudioBytes(path)) << "audio bytes differ from ffmpeg's";
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FfmpegClip,
    ::testing::Values(ClipCase{"mjpeg_pcm", {"mjpeg"}, "pcm_s16le", false},
                      ClipCase{"mpeg4_mp3", {"mpeg4"}, "libmp3lame", false},
                      ClipCase{"mpeg4_bframes_adpcm", {"mpeg4", "-bf", "2"}, "adpcm_ms", false},
                      ClipCase{"h264_pcm", {"libx264", "-preset", "ultrafast"}, "pcm_s16le", false},
                      ClipCase{"huffyuv_mp3", {"huffyuv"}, "libmp3lame", false},
                      ClipCase{"ffv1_adpcm", {"ffv1"}, "adpcm_ms", false},
                      ClipCase{"utvideo_pcm", {"utvideo"}, "pcm_s16le", false},
                      ClipCase{"msvideo1", {"msvideo1"}, nullptr, false},
                      ClipCase{"cinepak_mp3", {"cinepak"}, "libmp3lame", false},
                      ClipCase{"bgr24_pcm", {"rawvideo", "-pix_fmt", "bgr24"}, "pcm_s16le", true},
                      ClipCase{"pal8_adpcm", {"rawvideo", "-pix_fmt", "pal8"}, "adpcm_ms", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Layouts that other writers produce ----

struct LayoutCase {
  const char* name;
  void (*shape)(AviBuild*);
  bool keysFromIndex;  // the index says which frames are key frames; a scan cannot
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

void Unchanged(AviBuild*) {}
void AbsoluteIdx1(AviBuild* b) { b->index = AviBuild::Index::kAbsolute; }
void NoIndex(AviBuild* b) { b->index = AviBuild::Index::kNone; }
void RecLists(AviBuild* b) {
  for (std::size_t i = 0; i < b->chunks.size(); ++i) b->chunks[i].rec = static_cast<int>(i / 2) + 1;
}
void RecListsNoIndex(AviBuild* b) {
  RecLists(b);
  NoIndex(b);
}
void OddSizes(AviBuild* b) {
  // Frames of odd size (audio of 2-byte samples cannot have them).
  for (auto& c : b->chunks)
    if (c.stream == 0) c.data += "x";
}
void OddSizesUnpaddedNoIndex(AviBuild* b) {
  OddSizes(b);
  b->padOddChunks = false;
  NoIndex(b);
}
void JunkBetweenNoIndex(AviBuild* b) {
  for (auto& c : b->chunks) c.junkBefore = true;
  NoIndex(b);
}
void StrayBytesNoIndex(AviBuild* b) {
  for (std::size_t i = 0; i < b->chunks.size(); ++i) b->chunks[i].strayBefore = std::string(1 + i % 5, '\x7f');
  NoIndex(b);
}
void PaletteChange(AviBuild* b) {
  BuiltChunk pc;
  pc.stream = 0;
  pc.id = "00pc";
  pc.data = std::string(8, '\x01');
  b->chunks.insert(b->chunks.begin() + 2, pc);
}

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ReadsEveryChunk) {
  AviBuild build = SmallTwoStreamBuild();
  GetParam().shape(&build);
  testsupport::TempDir dir;
  const std::string path = dir.File("layout.avi");
  testsupport::WriteFile(path, build.Bytes());

  FileHandle file;
  ASSERT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle video, audio;
  ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  Samples frames = ReadEverySample(video);
  EXPECT_EQ(frames.data, build.Payloads(0));
  std::vector<bool> expectedKeys;
  for (const auto& c : build.chunks)
    if (c.stream == 0 && c.id.empty()) expectedKeys.push_back(GetParam().keysFromIndex ? c.key : expectedKeys.empty());
  EXPECT_EQ(frames.key, expectedKeys);
  EXPECT_EQ(ReadByConvenientChunks(audio), Joined(build.Payloads(1)));
}

INSTANTIATE_TEST_SUITE_P(Files, Layout,
                         ::testing::Values(LayoutCase{"Idx1RelativeToMovi", Unchanged, true},
                                           LayoutCase{"Idx1Absolute", AbsoluteIdx1, true},
                                           LayoutCase{"NoIndex", NoIndex, false},
                                           LayoutCase{"RecLists", RecLists, true},
                                           LayoutCase{"RecListsNoIndex", RecListsNoIndex, false},
                                           LayoutCase{"OddSizesPadded", OddSizes, true},
                                           LayoutCase{"OddSizesUnpaddedNoIndex", OddSizesUnpaddedNoIndex, false},
                                           LayoutCase{"JunkBetweenChunksNoIndex", JunkBetweenNoIndex, false},
                                           LayoutCase{"StrayBytesBetweenChunksNoIndex", StrayBytesNoIndex, false},
                                           LayoutCase{"PaletteChangeIsNoFrame", PaletteChange, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A palette change that sets more entries than the format's table holds (a writer may store
// only the colours of the first frame in the header): from its frame on, the format's table grows
// to hold them, and biClrUsed says so; before it, the format is as stored.
TEST(PaletteChanges, AChangeBeyondTheStoredTableGrowsIt) {
  AviBuild b;
  BuiltStream video;
  video.format = BitmapInfoHeader(4, 2, 8, "");
  StoreU32(&video.format, 32, 2);                    // biClrUsed: two colours stored
  video.format += std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8);
  b.streams = {video};
  BuiltChunk frame;
  frame.data = std::string(8, '\x01');
  b.chunks.push_back(frame);
  BuiltChunk change;
  change.id = "00pc";
  // first entry 0, four entries, flags; each entry red, green, blue, flags
  change.data = std::string("\x00\x04\x00\x00", 4) + std::string("\x01\x02\x03\x00\x04\x05\x06\x00\x07\x08\x09\x00\x0a\x0b\x0c\x00", 16);
  b.chunks.push_back(change);
  b.chunks.push_back(frame);
  testsupport::TempDir dir;
  const std::string path = dir.File("grow.avi");
  testsupport::WriteFile(path, b.Bytes());

  FileHandle file;
  ASSERT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle stream;
  ASSERT_EQ(file.GetStream(&stream, streamtypeVIDEO, 0), AVIERR_OK);
  auto formatAt = [&](long sample) {
    long size = 0;
    EXPECT_EQ(stream->ReadFormat(sample, nullptr, &size), AVIERR_OK);
    std::string format(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(stream->ReadFormat(sample, format.data(), &size), AVIERR_OK);
    return format;
  };
  EXPECT_EQ(formatAt(0), video.format);
  const std::string after = formatAt(1);
  ASSERT_EQ(after.size(), 40u + 16u);
  EXPECT_EQ(LoadU32(after, 32), 4u);
  EXPECT_EQ(after.substr(40), std::string("\x03\x02\x01\x00\x06\x05\x04\x00\x09\x08\x07\x00\x0c\x0b\x0a\x00", 16))
      << "blue, green, red, 0";
}

// A file cut off inside its last audio chunk (a recording that stopped, a copy that broke
// off): the audio keeps the bytes of that chunk that are there, as ffmpeg copies them, for
// streams counted in bytes and in whole blocks alike.
TEST(CutOffFile, KeepsThePartOfTheLastAudioChunkThatIsThere) {
  const std::string pcm = TestClip({"-c:v", "mjpeg", "-c:a", "pcm_s16le"});
  const std::string mp3 = TestClip({"-c:v", "mjpeg", "-c:a", "libmp3lame"});
  for (const std::string& source : {pcm, mp3}) {
    const std::string bytes = testsupport::ReadFile(source);
    // The last audio chunk, from idx1 (offsets from "movi").
    const std::size_t idx1 = bytes.rfind("idx1"), movi = bytes.find("movi");
    ASSERT_NE(idx1, std::string::npos);
    std::size_t last = 0;
    for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + LoadU32(bytes, idx1 + 4); e += 16)
      if (bytes.compare(e, 4, "01wb") == 0) last = e;
    ASSERT_NE(last, 0u);
    const std::size_t chunk = movi + LoadU32(bytes, last + 8), size = LoadU32(bytes, last + 12);
    ASSERT_EQ(bytes.compare(chunk, 4, "01wb"), 0);
    const std::size_t kept = (size * 5 / 6) & ~std::size_t{1};  // whole 16-bit samples
    testsupport::TempDir dir;
    const std::string cut = dir.File("cut.avi");
    testsupport::WriteFile(cut, bytes.substr(0, chunk + 8 + kept));

    FileHandle file;
    ASSERT_EQ(FileOpen(&file, cut, OF_SHARE_DENY_WRITE), AVIERR_OK);
    StreamHandle audio;
    ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
    std::vector<long> chunkSamples;
    const std::string ours = ReadByConvenientChunks(audio, &chunkSamples);
    const std::string ffmpeg = testsupport::AudioBytes(cut);
    EXPECT_EQ(ours.size(), ffmpeg.size()) << source;
    EXPECT_TRUE(ours == ffmpeg) << source;
    EXPECT_EQ(ours.substr(ours.size() - kept), bytes.substr(chunk + 8, kept)) << source;
  }
}

// The frame size is what the video stream's format gives its pictures, whatever the main header
// says: none (some writers leave it at 0), or another size (a forged header must size nothing).
TEST(FileInfo, TakesTheFrameSizeFromTheVideoStreamsFormat) {
  for (std::uint32_t claimed : {0u, 16000u}) {
    AviBuild build = SmallTwoStreamBuild();  // an 8 × 4 video
    std::string bytes = build.Bytes();
    std::size_t avih = bytes.find("avih");
    StoreU32(&bytes, avih + 8 + 32, claimed);  // dwWidth
    StoreU32(&bytes, avih + 8 + 36, claimed);  // dwHeight
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("a.avi"), bytes);
    FileHandle file;
    ASSERT_EQ(FileOpen(&file, dir.File("a.avi"), OF_SHARE_DENY_WRITE), AVIERR_OK);
    FileInfo info;
    ASSERT_EQ(file.Info(&info), AVIERR_OK);
    EXPECT_EQ(info.dwWidth, 8u) << claimed;
    EXPECT_EQ(info.dwHeight, 4u) << claimed;
  }
}

// ---- Reads by sample position and their result codes ----

class SampleReads : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = SmallTwoStreamBuild();
    path_ = dir_.File("s.avi");
    testsupport::WriteFile(path_, build_.Bytes());
    ASSERT_EQ(FileOpen(&file_, path_, OF_SHARE_DENY_WRITE), AVIERR_OK);
    ASSERT_EQ(file_.GetStream(&video_, streamtypeVIDEO, 0), AVIERR_OK);
    ASSERT_EQ(file_.GetStream(&audio_, streamtypeAUDIO, 0), AVIERR_OK);
  }
  testsupport::TempDir dir_;
  AviBuild build_;
  std::string path_;
  FileHandle file_;
  StreamHandle video_, audio_;
};

TEST_F(SampleReads, ConvenientChunkOfAudioWithASampleSizeStartsAtThePosition) {
  // Audio chunks of 40, 42, 44... bytes of 2-byte samples: 20, 21, 22... samples.
  long bytes = 0, samples = 0;
  EXPECT_EQ(audio_->Read(0, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(bytes, 40);
  EXPECT_EQ(samples, 20);
  EXPECT_EQ(audio_->Read(25, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 16);  // sample 25 lies in the second chunk (20..40)
  EXPECT_EQ(bytes, 32);
  std::string data(32, '\0');
  EXPECT_EQ(audio_->Read(25, samples, data.data(), bytes, nullptr, nullptr), AVIERR_OK);
  EXPECT_EQ(data, std::string(32, 'b'));

  // A count of samples spans chunks.
  std::string span(20, '\0');
  EXPECT_EQ(audio_->Read(15, 10, span.data(), 20, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(span, std::string(10, 'a') + std::string(10, 'b'));
  EXPECT_EQ(audio_->Length(), 20 + 21 + 22 + 23 + 24 + 25);
}

TEST_F(SampleReads, ResultCodes) {
  long bytes = -1, samples = -1;
  std::string small(10, '\0');
  EXPECT_EQ(audio_->Read(0, AVISTREAMREAD_CONVENIENT, small.data(), 10, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(video_->Read(0, 1, small.data(), 10, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(video_->Read(6, 1, nullptr, 0, &bytes, &samples), AVIERR_NODATA);  // past the end
  EXPECT_EQ(video_->Read(-1, 1, nullptr, 0, &bytes, &samples), AVIERR_NODATA);
  EXPECT_EQ(audio_->Read(audio_->Length(), AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples), AVIERR_NODATA);
  EXPECT_EQ(video_->Read(0, -2, nullptr, 0, &bytes, &samples), AVIERR_BADPARAM);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(samples, 0);

  // Output pointers may be null.
  EXPECT_EQ(video_->Read(0, 1, nullptr, 0, nullptr, nullptr), AVIERR_OK);

  long size = 0;
  EXPECT_EQ(video_->ReadFormat(0, nullptr, &size), AVIERR_OK);
  EXPECT_EQ(size, 40);
  char part[12] = {};
  size = sizeof part;
  EXPECT_EQ(video_->ReadFormat(0, part, &size), AVIERR_OK);  // the first bytes of the format
  EXPECT_EQ(size, 12);
  EXPECT_EQ(LoadU32(std::string(part, 12), 4), 8u);
}

TEST_F(SampleReads, KeyFramesFromTheIndex) {
  // Frames 0 and 3 are key frames.
  EXPECT_EQ(video_->PreviousKeyFrame(0), 0);
  EXPECT_EQ(video_->PreviousKeyFrame(2), 0);
  EXPECT_EQ(video_->PreviousKeyFrame(3), 3);
  EXPECT_EQ(video_->PreviousKeyFrame(5), 3);
  EXPECT_EQ(video_->PreviousKeyFrame(-1), -1);
  EXPECT_EQ(audio_->PreviousKeyFrame(17), 17);  // every audio sample stands alone
}

TEST(SampleReadErrors, AChunkOutsideTheFileIsAReadErrorAtTheSizeQuery) {
  AviBuild build = SmallTwoStreamBuild();
  std::string bytes = build.Bytes();
  // Point the first audio chunk's idx1 entry past the end of the file.
  std::size_t idx1 = bytes.rfind("idx1");
  std::size_t entry = idx1 + 8 + 16;  // the second entry: 01wb
  ASSERT_EQ(bytes.substr(entry, 4), "01wb");
  StoreU32(&bytes, entry + 8, 0x00F00000);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("a.avi"), bytes);
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, dir.File("a.avi"), OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle audio;
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  long bytesRead = -1, samples = -1;
  EXPECT_EQ(audio->Read(0, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytesRead, &samples), AVIERR_FILEREAD);
  // The other chunks are still there.
  EXPECT_EQ(audio->Read(20, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytesRead, &samples), AVIERR_OK);
  EXPECT_EQ(bytesRead, 42);
}

TEST(SampleReadErrors, AStreamWithoutFormatHasNoFormat) {
  AviBuild build = SmallTwoStreamBuild();
  build.streams[1].format.clear();
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("a.avi"), build.Bytes());
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, dir.File("a.avi"), OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle audio;
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  long size = -1;
  EXPECT_EQ(audio->ReadFormat(0, nullptr, &size), AVIERR_NODATA);
}

}  // namespace
