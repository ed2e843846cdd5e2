// A frame that cannot be written (a full disk) ends the mix there: the failure names the first
// frame lost, as the progress counted it, with the system's reason, and nothing is written after
// it, also by a compressor that writes on a thread of its own and holds frames back.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_util.h"
#include "engine/mix_engine.h"
#include "engine/mix_errors.h"
#include "engine_support.h"
#include "platform/codec/compressed_stream.h"
#include "platform/media/containers.h"
#include "support/temp_dir.h"

namespace {

using namespace enginetest;

// Counts the writes tried after one has failed.
struct CountingStream : codectest::MemoryStream {
  avi::Status Write(long first, long count, const void* buffer, long bytes, std::uint32_t flags, long* samplesWritten,
                     long* bytesWritten) override {
    if (failed) ++writesAfterFailure;
    const avi::Status r = MemoryStream::Write(first, count, buffer, bytes, flags, samplesWritten, bytesWritten);
    if (r != avi::AVIERR_OK) failed = true;
    return r;
  }
  bool failed = false;
  int writesAfterFailure = 0;
};

TEST(WriteFailure, TheCompressedStreamSaysWhichFrameWasLostFirstAndWritesNothingAfter) {
  struct Case {
    const char* fourcc;
    long failFrom;
  };
  for (const Case& c : {Case{"", 0}, Case{"", 4}, Case{"MJPG", 4}, Case{"H264", 0}, Case{"H264", 4}, Case{"H264", 9},
                        Case{"FFV1", 5}}) {
    SCOPED_TRACE(testing::Message() << "'" << c.fourcc << "' failing from " << c.failFrom);
    const int frames = 12;
    auto file = std::make_shared<CountingStream>();
    file->info.fccType = avi::streamtypeVIDEO;
    file->info.dwScale = 1;
    file->info.dwRate = 25;
    file->failWritesFrom = c.failFrom;
    avi::StreamHandle compressed;
    ASSERT_EQ(codec::MakeCompressedStream(&compressed, avi::StreamHandle(file), Options(c.fourcc)), avi::AVIERR_OK);
    gdi::BitmapInfoHeader h = gdi::MakeHeader(64, 48, 24);
    ASSERT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
    long reportedAt = -1;  // the Write that first said so
    for (int i = 0; i < frames; ++i) {
      const std::vector<std::uint8_t> picture = codectest::TestPicture(64, 48, i);
      const avi::Status r = compressed->Write(i, 1, picture.data(), static_cast<long>(picture.size()), 0, nullptr, nullptr);
      if (reportedAt >= 0) {
        EXPECT_EQ(r, avi::AVIERR_FILEWRITE) << "every Write after the failure says so";
      }
      if (r != avi::AVIERR_OK && reportedAt < 0) reportedAt = i;
      if (reportedAt >= 0) {
        EXPECT_EQ(codec::FirstLostSample(compressed), c.failFrom);
      }
    }
    long lost = -2;
    const avi::Status released = codec::ReleaseCompressedStream(&compressed, &lost);
    if (reportedAt < 0) {
      EXPECT_EQ(released, avi::AVIERR_FILEWRITE);
    }
    EXPECT_EQ(lost, c.failFrom);
    EXPECT_EQ(file->Length(), c.failFrom);
    EXPECT_EQ(file->writesAfterFailure, 0);
  }
}

// The video chunks of an AVI file as written, read from its bytes (the index may be missing
// after a full disk): complete chunks with data, and empty ("dropped") ones.
struct Chunks {
  int withData = 0;
  int empty = 0;
  std::vector<size_t> ends;  // where each chunk with data ends in the file
};

Chunks VideoChunks(const std::string& bytes) {
  Chunks c;
  const size_t movi = bytes.find("movi");
  if (movi == std::string::npos) return c;
  auto u32 = [&](size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  for (size_t at = movi + 4; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "idx1" || id.rfind("ix", 0) == 0) break;
    if (at + 8 + size > bytes.size()) break;  // cut off by the full disk
    if (id.substr(2) == "dc" || id.substr(2) == "db") {
      ++(size ? c.withData : c.empty);
      if (size) c.ends.push_back(at + 8 + size);
    }
    at += 8 + size + (size & 1);
  }
  return c;
}

// A file size limit stands in for a full disk: a write past it fails as a full disk's does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

// 60 frames of H.264 and AAC in MP4, whose times count in 1/12800 s, not in frames.
std::string Mp4Source() {
  return testsupport::MakeClip({{"testsrc2=size=64x48:rate=25", "sine=frequency=330:sample_rate=22050"},
                                {"-frames:v", "60", "-t", "2.4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                                 "aac", "-b:a", "32k"},
                                "mp4"});
}

TEST(WriteFailure, AFullDiskIsReportedAtTheFirstFrameLost) {
  ASSERT_EQ(testsupport::ProbeStream(Mp4Source(), "v:0", "time_base"), "time_base=1/12800\n");
  const auto picture = LoadPicture(SoftPicture());
  testsupport::TempDir dir;
  for (const auto& [source, fourcc] : std::vector<std::pair<std::string, const char*>>{
           {MjpegPcmSource(60), ""}, {MjpegPcmSource(60), "MJPG"}, {MjpegPcmSource(60), "H264"},
           {MjpegPcmSource(60), "HFYU"}, {Mp4Source(), ""}, {Mp4Source(), "MJPG"}}) {
    SCOPED_TRACE(testing::Message() << source << " '" << fourcc << "'");
    Recorder recorder;
    engine::MixRequest request;
    request.sourcePath = source;
    request.picture = picture;
    request.compression = Options(fourcc);
    // The disk fills up just after frame 30 (and its padding): frame 31 is the first lost.
    request.outputPath = dir.File(std::string("room-") + fourcc + ".avi");
    ASSERT_EQ(engine::RunMix(request, recorder).status, engine::MixStatus::Done);
    const Chunks room = VideoChunks(testsupport::ReadFile(request.outputPath));
    ASSERT_EQ(room.withData, 60);
    const std::string output = dir.File(std::string("full-") + fourcc + ".avi");
    request.outputPath = output;
    engine::MixOutcome outcome;
    {
      FileSizeLimit limit(room.ends[29] + 1);
      outcome = engine::RunMix(request, recorder);
    }
    EXPECT_EQ(outcome.status, engine::MixStatus::Failed);
    EXPECT_TRUE(outcome.framesBegan);
    EXPECT_FALSE(outcome.audioCopied);
    EXPECT_TRUE(recorder.Notices().empty()) << "the failure is told once, by the outcome";
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), engine::MIX_E_FRAME_WRITE);
    std::smatch m;
    const std::string said = outcome.error->message();
    // The limit stands in for a full disk; the system says so in its own words.
    ASSERT_TRUE(std::regex_match(said, m, std::regex("file too large while writing frame (\\d+)"))) << said;
    const long lost = std::stol(m[1]);
    EXPECT_EQ(lost, 31);
    EXPECT_LE(lost, recorder.frames.load()) << "a frame the progress has counted";
    EXPECT_EQ(outcome.framesWritten, lost - 1);
    const Chunks chunks = VideoChunks(testsupport::ReadFile(output));
    EXPECT_EQ(chunks.withData, lost - 1) << "every frame before the first lost, and none after it";
    EXPECT_EQ(chunks.empty, 0) << "no dropped frames stand in for lost ones";
  }
}

// The disk full once every frame is written, while the audio is added and the file completed:
// the mix fails with the audio's step and the system's reason, never "done" with audio missing.
TEST(WriteFailure, AFullDiskDuringTheAudioFailsTheMix) {
  const std::string source = MjpegPcmSource(60);
  testsupport::TempDir dir;
  Recorder recorder;
  engine::MixRequest request;
  request.sourcePath = source;
  request.compression = Options("");
  request.outputPath = dir.File("room.avi");
  const engine::MixOutcome whole = engine::RunMix(request, recorder);
  ASSERT_EQ(whole.status, engine::MixStatus::Done);
  ASSERT_TRUE(whole.audioCopied);
  const long long size = testsupport::FileSize(request.outputPath);
  request.outputPath = dir.File("full.avi");
  engine::MixOutcome outcome;
  {
    FileSizeLimit limit(static_cast<rlim_t>(size - 1));
    outcome = engine::RunMix(request, recorder);
  }
  EXPECT_EQ(outcome.status, engine::MixStatus::Failed);
  EXPECT_EQ(outcome.framesWritten, 60);
  EXPECT_TRUE(outcome.audioBegan);
  EXPECT_FALSE(outcome.audioCopied);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), engine::MIX_E_AUDIO_WRITE) << *outcome.error;
  EXPECT_NE(outcome.error->message().find("file too large"), std::string::npos) << *outcome.error;
}

// The same full disk under another container's muxer, which buffers what it writes (a Matroska
// cluster, the file's own buffer): the mix fails at the packet whose write failed, with the
// system's reason and the frame the progress counted, not at the end with every frame said to be
// written; a disk that fills with the index at the end fails its completion.
TEST(WriteFailure, AFullDiskFailsAMixIntoAnotherContainerWhereItHappens) {
  testsupport::TempDir dir;
  for (const auto& [source, container] : std::vector<std::pair<std::string, media::Container>>{
           {MjpegPcmSource(60), media::Container::Mkv},
           {MjpegPcmSource(60), media::Container::Mov},
           {Mp4Source(), media::Container::Mkv}}) {
    SCOPED_TRACE(testing::Message() << source << " into " << media::DisplayName(container));
    Recorder recorder;
    engine::MixRequest request;
    request.sourcePath = source;
    request.compression = Options("MJPG");
    request.container = container;
    request.outputPath = dir.File(std::string("room.") + media::FormatName(container));
    ASSERT_EQ(engine::RunMix(request, recorder).status, engine::MixStatus::Done);
    const long long size = testsupport::FileSize(request.outputPath);
    for (const long long limit : {size / 2, size - 1}) {
      SCOPED_TRACE(limit);
      request.outputPath = dir.File(std::to_string(limit) + "." + media::FormatName(container));
      Recorder full;
      engine::MixOutcome outcome;
      {
        FileSizeLimit limited(static_cast<rlim_t>(limit));
        outcome = engine::RunMix(request, full);
      }
      EXPECT_EQ(outcome.status, engine::MixStatus::Failed);
      EXPECT_FALSE(outcome.audioCopied);
      ASSERT_TRUE(outcome.error);
      EXPECT_NE(outcome.error->message().find("too large"), std::string::npos) << *outcome.error;
      if (limit == size - 1) continue;  // the end of the file: its completion fails
      EXPECT_EQ(outcome.error->code(), engine::MIX_E_FRAME_WRITE) << *outcome.error;
      std::smatch m;
      const std::string said = outcome.error->message();
      ASSERT_TRUE(std::regex_search(said, m, std::regex("while writing frame (\\d+)$"))) << said;
      const long lost = std::stol(m[1]);
      EXPECT_LE(lost, full.frames.load()) << "a frame the progress has counted";
      EXPECT_LT(full.frames.load(), 60) << "the mix ended there";
      EXPECT_EQ(outcome.framesWritten, lost - 1);
    }
  }
}

}  // namespace
