// OpenDML: files past 1 GiB continue in RIFF AVIX lists with their own indexes. A lowered RIFF
// limit shows the layout on small files; one real file over 1 GiB shows it at full size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "avi_test_util.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/avi_writer.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

class RiffLimit {
 public:
  explicit RiffLimit(std::uint64_t bytes) { AviWriter::SetMaxRiffBytesForTesting(bytes); }
  ~RiffLimit() { AviWriter::SetMaxRiffBytesForTesting(0); }
};

struct Riff {
  std::uint64_t offset, size;
  std::string type;
};

// The RIFF lists one after the other, as an OpenDML reader walks them.
std::vector<Riff> Riffs(const std::string& bytes) {
  std::vector<Riff> riffs;
  for (std::uint64_t at = 0; at + 12 <= bytes.size();) {
    if (bytes.compare(at, 4, "RIFF") != 0) break;
    std::uint64_t size = LoadU32(bytes, at + 4);
    riffs.push_back({at, size, bytes.substr(at + 8, 4)});
    at += 8 + size + (size & 1);
  }
  return riffs;
}

std::string RawSource() {
  return testsupport::MakeClip({{"testsrc=size=64x48:rate=25", testsupport::kTone440},
                                {"-t", "4", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"}});
}

TEST(OpenDml, FilesContinueInAvixRiffsWithTheirIndexes) {
  const std::uint64_t limit = 256 * 1024;
  RiffLimit lowered(limit);
  const std::string source = RawSource();
  testsupport::TempDir dir;
  const std::string out = dir.File("odml.avi");
  ASSERT_EQ(Remux(source, out), AVIERR_OK);

  const std::string bytes = testsupport::ReadFile(out);
  auto riffs = Riffs(bytes);
  ASSERT_GE(riffs.size(), 3u);
  EXPECT_EQ(riffs[0].type, "AVI ");
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < riffs.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(riffs[i].type, "AVIX");
    }
    EXPECT_LE(riffs[i].size + 8, limit) << "RIFF " << i;  // switched before passing the limit
    end = riffs[i].offset + 8 + riffs[i].size;
  }
  EXPECT_EQ(end, bytes.size());
  // idx1 for the first RIFF, dmlh with the total frame count, avih with the first RIFF's.
  EXPECT_LT(bytes.find("idx1"), riffs[1].offset);
  std::size_t dmlh = bytes.find("dmlh");
  ASSERT_NE(dmlh, std::string::npos);
  EXPECT_EQ(LoadU32(bytes, dmlh + 8), 100u);
  std::uint32_t firstRiffFrames = LoadU32(bytes, bytes.find("avih") + 8 + 16);
  EXPECT_GT(firstRiffFrames, 0u);
  EXPECT_LT(firstRiffFrames, 100u);
  EXPECT_NE(bytes.find("ix00"), std::string::npos);
  EXPECT_NE(bytes.find("ix01"), std::string::npos);

  auto want = ProbeStreams(source), got = ProbeStreams(out);
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    for (const char* key : {"codec_name", "time_base", "nb_frames", "nb_read_packets", "width", "height"})
      EXPECT_EQ(got[i].Get(key), want[i].Get(key)) << "stream " << i << " " << key;
  EXPECT_TRUE(StreamPayload(out, "0:v:0") == StreamPayload(source, "0:v:0"));
  EXPECT_TRUE(testsupport::AudioBytes(out) == testsupport::AudioBytes(source));

  // We read it back through the OpenDML indexes: with idx1 wiped, every frame is still there.
  std::string wiped = bytes;
  std::size_t idx1 = wiped.find("idx1");
  wiped.replace(idx1 + 8, LoadU32(wiped, idx1 + 4), std::string(LoadU32(wiped, idx1 + 4), '\0'));
  testsupport::WriteFile(dir.File("wiped.avi"), wiped);
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, dir.File("wiped.avi"), OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle video, audio;
  ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_TRUE(Joined(ReadEverySample(video).data) == StreamPayload(source, "0:v:0"));
  EXPECT_TRUE(ReadByConvenientChunks(audio) == testsupport::AudioBytes(source));
}

// Where the first RIFF's chunk `id` (such as idx1) lies, walking its top-level chunks; npos when
// it has none.
std::size_t FirstRiffChunk(const std::string& bytes, const std::string& id) {
  const std::uint64_t end = std::min<std::uint64_t>(8 + LoadU32(bytes, 4), bytes.size());
  for (std::uint64_t at = 12; at + 8 <= end;) {
    if (bytes.compare(at, 4, id) == 0) return at;
    const std::uint64_t size = LoadU32(bytes, at + 4);
    at += 8 + size + (size & 1);
  }
  return std::string::npos;
}

// The samples of `key` that differ from "a key frame every `interval`", listed for the message.
std::string WrongKeyFlags(const std::vector<bool>& key, std::size_t interval) {
  std::string wrong;
  for (std::size_t s = 0; s < key.size(); ++s)
    if (key[s] != (s % interval == 0)) wrong += " " + std::to_string(s) + (key[s] ? "(key)" : "(delta)");
  return wrong;
}

// Seeking in a file past 1 GiB goes by the key flags of its ix## indexes: a compressed video
// with a key frame every 12 keeps them there, as our reader and ffmpeg read them without idx1.
TEST(OpenDml, KeyFlagsAreKeptInTheOpenDmlIndexes) {
  RiffLimit lowered(8 * 1024);
  const std::string source =
      testsupport::MakeClip({{"testsrc=size=64x48:rate=25"}, {"-t", "4", "-c:v", "mpeg4", "-g", "12"}});
  std::vector<bool> sourceKeys;
  for (const ProbedPacket& p : ProbePackets(source, 0)) sourceKeys.push_back(p.key);
  ASSERT_EQ(sourceKeys.size(), 100u);
  ASSERT_EQ(WrongKeyFlags(sourceKeys, 12), "") << "the fixture has a key frame every 12";

  testsupport::TempDir dir;
  const std::string out = dir.File("mpeg4.avi");
  ASSERT_EQ(Remux(source, out, {streamtypeVIDEO}), AVIERR_OK);
  // Readers must go by the OpenDML indexes: the first RIFF's idx1 becomes JUNK.
  std::string bytes = testsupport::ReadFile(out);
  ASSERT_GE(Riffs(bytes).size(), 3u);
  const std::size_t idx1 = FirstRiffChunk(bytes, "idx1");
  ASSERT_NE(idx1, std::string::npos);
  bytes.replace(idx1, 4, "JUNK");
  const std::string noIdx1 = dir.File("no_idx1.avi");
  testsupport::WriteFile(noIdx1, bytes);

  FileHandle file;
  ASSERT_EQ(FileOpen(&file, noIdx1, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle video;
  ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
  const Samples ours = ReadEverySample(video);
  ASSERT_EQ(ours.key.size(), 100u);
  EXPECT_EQ(WrongKeyFlags(ours.key, 12), "") << "our reader";
  EXPECT_TRUE(Joined(ours.data) == StreamPayload(source, "0:v:0"));

  // ffmpeg takes its packets' key flags from the MPEG-4 pictures, but it seeks by the index:
  // a seek to the last frame of each group lands on the group's key frame only when that one
  // is flagged key and the eleven after it are not.
  for (long last = 11; last < 100 + 11; last += 12) {
    const long target = std::min(last, 99L);
    const std::string at = std::to_string((static_cast<double>(target) + 0.25) / 25);  // ffmpeg rounds to a frame
    auto r = testsupport::Run({"ffprobe", "-v", "error", "-read_intervals", at + "%+#1", "-select_streams", "v:0",
                               "-show_entries", "packet=pts", "-of", "csv=p=0", noIdx1});
    EXPECT_EQ(r.out, std::to_string(target / 12 * 12) + "\n") << "ffprobe's seek to frame " << target << ": " << r.err;
  }
}

// A RIFF takes chunks up to its limit and no further: with the limit set to exactly the size
// of a first RIFF, that RIFF holds the same chunks; one byte less, and its last chunk moves on.
TEST(OpenDml, ARiffIsFilledUpToItsLimit) {
  const std::string source = RawSource();
  testsupport::TempDir dir;
  struct FirstRiff {
    std::uint64_t bytes = 0;  // with its header
    std::string idx1;         // its chunks: ids, flags, offsets and sizes
  };
  auto firstRiffWith = [&](std::uint64_t limit) {
    RiffLimit lowered(limit);
    const std::string out = dir.File("odml.avi");
    EXPECT_EQ(Remux(source, out), AVIERR_OK);
    const std::string bytes = testsupport::ReadFile(out);
    FirstRiff first;
    auto riffs = Riffs(bytes);
    EXPECT_GE(riffs.size(), 2u) << "limit " << limit;
    const std::size_t idx1 = FirstRiffChunk(bytes, "idx1");
    EXPECT_NE(idx1, std::string::npos) << "limit " << limit;
    if (riffs.empty() || idx1 == std::string::npos) return first;
    first.bytes = 8 + riffs[0].size;
    first.idx1 = bytes.substr(idx1 + 8, LoadU32(bytes, idx1 + 4));
    return first;
  };
  const FirstRiff measured = firstRiffWith(256 * 1024);
  ASSERT_GT(measured.bytes, 0u);

  const FirstRiff exact = firstRiffWith(measured.bytes);
  EXPECT_EQ(exact.bytes, measured.bytes);
  EXPECT_EQ(exact.idx1.size() / 16, measured.idx1.size() / 16) << "chunks in the first RIFF";
  EXPECT_TRUE(exact.idx1 == measured.idx1);

  const FirstRiff tighter = firstRiffWith(measured.bytes - 1);
  EXPECT_LE(tighter.bytes, measured.bytes - 1);
  EXPECT_LT(tighter.idx1.size(), measured.idx1.size());
}

TEST(OpenDml, AStreamIsAddedInANewAvixRiff) {
  RiffLimit lowered(256 * 1024);
  const std::string source = RawSource();
  testsupport::TempDir dir;
  const std::string out = dir.File("mix.avi");
  ASSERT_EQ(Remux(source, out, {streamtypeVIDEO}), AVIERR_OK);
  const std::string before = testsupport::ReadFile(out);
  ASSERT_GE(Riffs(before).size(), 2u);
  ASSERT_EQ(AddStream(source, out, streamtypeAUDIO), AVIERR_OK);
  const std::string after = testsupport::ReadFile(out);

  // Everything after the header is where it was; one RIFF was added behind it.
  std::size_t movi = before.find("movi") - 8;
  EXPECT_TRUE(after.compare(movi, before.size() - movi, before, movi, before.size() - movi) == 0);
  auto riffs = Riffs(after);
  ASSERT_EQ(riffs.size(), Riffs(before).size() + 1);
  EXPECT_EQ(riffs.back().offset, before.size());
  const std::string audio = testsupport::AudioBytes(source);
  EXPECT_LT(after.size() - before.size(), audio.size() + 16 * 1024);

  auto want = ProbeStreams(source), got = ProbeStreams(out);
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    for (const char* key : {"codec_name", "time_base", "nb_frames", "nb_read_packets", "duration"})
      EXPECT_EQ(got[i].Get(key), want[i].Get(key)) << "stream " << i << " " << key;
  EXPECT_TRUE(testsupport::AudioBytes(out) == audio);
  EXPECT_TRUE(StreamPayload(out, "0:v:0") == StreamPayload(source, "0:v:0"));
}

// ---- One real file over 1 GiB ----

std::uint32_t Adler32(const char* data, std::size_t size, std::uint32_t adler = 0) {
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    std::size_t n = std::min<std::size_t>(size, 5552);
    size -= n;
    for (; n > 0; --n) {
      a += static_cast<unsigned char>(*data++);
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}

// The checksum of a file's bytes from `from` to `to`, read in pieces.
std::uint32_t FileAdler(const std::string& path, std::uint64_t from, std::uint64_t to) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, static_cast<long>(from), SEEK_SET);
  std::vector<char> buffer(1 << 20);
  std::uint32_t adler = 1;
  for (std::uint64_t left = to - from; left > 0;) {
    std::size_t n = std::fread(buffer.data(), 1, std::min<std::uint64_t>(left, buffer.size()), f);
    if (n == 0) break;
    adler = Adler32(buffer.data(), n, adler);
    left -= n;
  }
  std::fclose(f);
  return adler;
}

TEST(OpenDml, AFileOverOneGibibyteIsWrittenReadAndExtended) {
  constexpr int kWidth = 640, kHeight = 480, kFrames = 1200, kRate = 25;
  constexpr std::size_t kFrameBytes = kWidth * kHeight * 3;  // 921,600: 1200 frames make 1.1 GB
  testsupport::TempDir dir;
  if (const std::string why = NoRoomFor(3ull * 1024 * 1024 * 1024, dir.path()); !why.empty()) GTEST_SKIP() << why;

  // Frame f is a window of one pattern, so that every frame differs and checks are cheap.
  std::string pattern(kFrameBytes + kFrames, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 7 + i / 13) & 0xFF);
  auto frame = [&](int f) { return pattern.data() + f; };

  const std::string path = dir.File("big.avi");
  auto t0 = std::chrono::steady_clock::now();
  {
    StreamInfo header = VideoHeader(kRate);
    header.rcFrame = {0, 0, kWidth, kHeight};
    FileHandle file;
    StreamHandle video;
    ASSERT_EQ(CreateVideoFile(path, header, kWidth, kHeight, &file, &video), AVIERR_OK);
    for (int f = 0; f < kFrames; ++f)
      ASSERT_EQ(video->Write(f, 1, frame(f), kFrameBytes, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK) << f;
    EXPECT_EQ(video.Release(), AVIERR_OK);
    ASSERT_EQ(file.Release(), AVIERR_OK);
  }
  const double writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::uint64_t videoSize = testsupport::FileSize(path);
  ASSERT_GT(videoSize, 1ull << 30);

  // The first RIFF stays within 1 GiB; an AVIX follows it.
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char head[12];
    ASSERT_EQ(std::fread(head, 1, 12, f), 12u);
    std::uint64_t firstRiff = LoadU32(std::string(head, 12), 4);
    EXPECT_LE(firstRiff + 8, 1ull << 30);
    std::fseek(f, static_cast<long>(firstRiff + 8), SEEK_SET);
    ASSERT_EQ(std::fread(head, 1, 12, f), 12u);
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_EQ(std::string(head + 8, 4), "AVIX");
    std::fclose(f);
  }

  // Add a stream: 48 seconds of 8 kHz audio, which must cost its own bytes, not a copy.
  const std::string pcm = PcmFormat(1, 8000, 16);
  std::string audio(kFrames / kRate * 8000 * 2, '\0');
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 13 % 251);
  std::size_t movi;
  {
    std::string head(64 * 1024, '\0');
    std::FILE* f = std::fopen(path.c_str(), "rb");
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    movi = head.find("movi") - 8;
  }
  const std::uint32_t dataBefore = FileAdler(path, movi, videoSize);
  auto t1 = std::chrono::steady_clock::now();
  {
    FileHandle file;
    ASSERT_EQ(FileOpen(&file, path, OF_WRITE), AVIERR_OK);
    StreamInfo header = AudioHeader(8000, 2);
    StreamHandle stream;
    ASSERT_EQ(file.CreateStream(&stream, header), AVIERR_OK);
    ASSERT_EQ(stream->SetFormat(0, pcm.data(), static_cast<long>(pcm.size())), AVIERR_OK);
    for (long p = 0; p * 2 < static_cast<long>(audio.size()); p += 4000)
      ASSERT_EQ(stream->Write(p, 4000, audio.data() + p * 2, 8000, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    stream.Release();
    ASSERT_EQ(file.Release(), AVIERR_OK);
  }
  const double addSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  EXPECT_LT(addSeconds, writeSeconds / 4) << "adding took " << addSeconds << " s, writing " << writeSeconds << " s";
  EXPECT_LT(testsupport::FileSize(path) - videoSize, audio.size() + 64 * 1024);
  EXPECT_EQ(FileAdler(path, movi, videoSize), dataBefore);

  // Our reader: every frame, and the audio.
  {
    FileHandle file;
    ASSERT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
    StreamHandle video, sound;
    ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
    ASSERT_EQ(file.GetStream(&sound, streamtypeAUDIO, 0), AVIERR_OK);
    ASSERT_EQ(video->Length(), kFrames);
    std::string buffer(kFrameBytes, '\0');
    int wrong = 0;
    for (int f = 0; f < kFrames; ++f) {
      long bytes = 0;
      ASSERT_EQ(video->Read(f, 1, buffer.data(), kFrameBytes, &bytes, nullptr), AVIERR_OK);
      if (bytes != static_cast<long>(kFrameBytes) || std::memcmp(buffer.data(), frame(f), kFrameBytes) != 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(ReadByConvenientChunks(sound) == audio);
  }

  // ffmpeg's: every frame's size and checksum, the counts, the audio.
  auto probed = ProbeStreams(path);
  ASSERT_EQ(probed.size(), 2u);
  EXPECT_EQ(probed[0].Get("nb_frames"), std::to_string(kFrames));
  EXPECT_EQ(probed[0].Get("nb_read_packets"), std::to_string(kFrames));
  EXPECT_EQ(probed[0].Get("width"), "640");
  EXPECT_EQ(probed[0].Get("height"), "480");
  EXPECT_EQ(probed[0].Get("r_frame_rate"), "25/1");
  // Both streams last 48 seconds (ffprobe gives PCM no duration of its own).
  EXPECT_EQ(probed[0].Get("duration"), "48.000000");
  EXPECT_EQ(probed[1].Get("time_base"), "1/8000");
  EXPECT_EQ(probed[1].Get("nb_frames"), std::to_string(48 * 8000));
  EXPECT_TRUE(testsupport::AudioBytes(path) == audio);
  auto crc = testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:v", "-c", "copy",
                                 "-f", "framecrc", "-"});
  std::istringstream lines(crc.out);
  std::string line;
  int f = 0, mismatches = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::ostringstream want;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", Adler32(frame(f), kFrameBytes));
    want << kFrameBytes << ", " << hex;
    if (line.find(want.str()) == std::string::npos) ++mismatches;
    ++f;
  }
  EXPECT_EQ(f, kFrames);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
