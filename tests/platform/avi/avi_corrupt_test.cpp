// Damaged and hostile files: every one gives a result code, never a crash, a hang or an
// allocation beyond what the file justifies (the sanitizer build and the fuzz target watch the
// latter); what can still be read is read correctly.
#include <gtest/gtest.h>

#include <filesystem>

#include "avi_test_util.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/avi_writer.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

std::string Mp3Clip() {
  return TestClip({"-c:v", "mjpeg", "-c:a", "libmp3lame"});
}

// A small OpenDML file of ours: raw frames in RIFFs of at most 64 KiB.
std::string SmallOpenDml(const testsupport::TempDir& dir) {
  const std::string source = testsupport::MakeClip(
      {{"testsrc=size=32x24:rate=10"}, {"-t", "3", "-c:v", "rawvideo", "-pix_fmt", "bgr24"}});
  const std::string out = dir.File("odml.avi");
  AviWriter::SetMaxRiffBytesForTesting(64 * 1024);
  Status hr = Remux(source, out, {streamtypeVIDEO});
  AviWriter::SetMaxRiffBytesForTesting(0);
  EXPECT_EQ(hr, AVIERR_OK);
  return out;
}

std::string VideoOf(const std::string& path) {
  std::string video;
  EXPECT_EQ(ExerciseEveryReadPath(path, &video), AVIERR_OK) << path;
  return video;
}

// Cut at offsets spread over the file: each opens or says why not, and what reads is a
// prefix of the video.
void ExpectTruncationsAreSafe(const std::string& original, const testsupport::TempDir& dir) {
  const std::string full = VideoOf(original);
  const std::string bytes = testsupport::ReadFile(original);
  ASSERT_FALSE(full.empty());
  const std::string cut = dir.File("cut.avi");
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at < 400 && at < bytes.size(); at += 7) offsets.push_back(at);
  for (std::size_t i = 1; i < 200; ++i) offsets.push_back(bytes.size() * i / 200);
  offsets.push_back(bytes.size() - 1);
  int opened = 0;
  for (std::size_t at : offsets) {
    SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(bytes.size()));
    testsupport::WriteFile(cut, bytes.substr(0, at));
    std::string video;
    Status hr = ExerciseEveryReadPath(cut, &video);
    if (hr == AVIERR_BADFORMAT) continue;
    ++opened;
    EXPECT_TRUE(hr == AVIERR_OK || hr == AVIERR_FILEREAD) << std::hex << hr;
    EXPECT_TRUE(full.compare(0, video.size(), video) == 0) << "not a prefix of the video";
  }
  EXPECT_GT(opened, 150);  // a cut behind the header leaves a readable file
}

TEST(Truncated, FileOfFfmpeg) {
  testsupport::TempDir dir;
  ExpectTruncationsAreSafe(Mp3Clip(), dir);
}

TEST(Truncated, OpenDmlFileOfOurs) {
  testsupport::TempDir dir;
  ExpectTruncationsAreSafe(SmallOpenDml(dir), dir);
}

// ---- One damage at a time ----

std::size_t Find(const std::string& bytes, const std::string& what, std::size_t from = 0) {
  std::size_t at = bytes.find(what, from);
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? 0 : at;
}

enum class Expect {
  kBadFormat,     // refused at open
  kVideoIntact,   // opens, and every frame reads as before
  kReadsSafely,   // opens; reads give data or result codes
};

struct Damage {
  const char* name;
  bool openDml;  // damage the small OpenDML file instead of the two-stream one
  void (*apply)(std::string*);
  Expect expect;
};
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

void GarbageFourCC(std::string* b) { b->replace(0, 4, "RIFX"); }
void NotAvi(std::string* b) { b->replace(8, 4, "WAVE"); }
void Empty(std::string* b) { b->clear(); }
void OnlyRiffHeader(std::string* b) { b->resize(12); }
void HdrlSizeBeyondFile(std::string* b) { StoreU32(b, Find(*b, "LIST") + 4, 0xFFFFFFF0); }
void StrfSizeBeyondList(std::string* b) { StoreU32(b, Find(*b, "strf") + 4, 0x7FFFFFFF); }
void NoStreamHeader(std::string* b) { b->replace(Find(*b, "strh"), 4, "xxxx"); }
void MoviSizeHuge(std::string* b) { StoreU32(b, Find(*b, "movi") - 4, 0xFFFFFFF0); }
void MoviSizeZero(std::string* b) { StoreU32(b, Find(*b, "movi") - 4, 0); }
void RiffSizeZero(std::string* b) { StoreU32(b, 4, 0); }
void RiffSizeSmall(std::string* b) { StoreU32(b, 4, 100); }
void Idx1SizeHuge(std::string* b) { StoreU32(b, b->rfind("idx1") + 4, 0x7FFFFFF0); }
void Idx1OffsetsGarbage(std::string* b) {
  std::size_t idx1 = b->rfind("idx1");
  for (std::size_t e = idx1 + 8; e + 16 <= b->size(); e += 16) StoreU32(b, e + 8, static_cast<std::uint32_t>(e * 2654435761u));
}
void Idx1SizesHuge(std::string* b) {
  std::size_t idx1 = b->rfind("idx1");
  for (std::size_t e = idx1 + 8; e + 16 <= b->size(); e += 16) StoreU32(b, e + 12, 0xFFFFFFF0);
}
void AbsurdMainHeader(std::string* b) {
  std::size_t avih = Find(*b, "avih") + 8;
  for (std::size_t f = 0; f < 14; ++f) StoreU32(b, avih + 4 * f, 0xFFFFFFFF);
}
void AbsurdStreamHeaders(std::string* b) {
  for (std::size_t at = b->find("strh"); at != std::string::npos; at = b->find("strh", at + 4)) {
    StoreU32(b, at + 8 + 20, 0);           // dwScale
    StoreU32(b, at + 8 + 24, 0);           // dwRate
    StoreU32(b, at + 8 + 28, 0xFFFFFFF0);  // dwStart
    StoreU32(b, at + 8 + 32, 0xFFFFFFFF);  // dwLength
    StoreU32(b, at + 8 + 44, 0xFFFFFFFF);  // dwSampleSize
  }
}
void ManyStreams(std::string* b) {
  // 150 more strl lists: only 100 streams can have chunk ids.
  std::size_t strl = Find(*b, "LIST", 12 + 12) ;
  std::string one = b->substr(strl, 8 + LoadU32(*b, strl + 4));
  std::string more;
  for (int i = 0; i < 150; ++i) more += one;
  b->insert(strl, more);
  StoreU32(b, 16, LoadU32(*b, 16) + static_cast<std::uint32_t>(more.size()));
  StoreU32(b, 4, LoadU32(*b, 4) + static_cast<std::uint32_t>(more.size()));
}
void SuperIndexPointsAtItself(std::string* b) {
  std::size_t indx = Find(*b, "indx");
  b->replace(indx + 8 + 24, 8, std::string(reinterpret_cast<const char*>(&indx), 8));
}
void SuperIndexBeyondFile(std::string* b) {
  std::size_t indx = Find(*b, "indx");
  StoreU32(b, indx + 8 + 24 + 4, 0x7FFFFFFF);  // high half of the first entry's offset
}
void StandardIndexCountHuge(std::string* b) { StoreU32(b, Find(*b, "ix00") + 8 + 4, 0xFFFFFFFF); }
void StandardIndexesPointAtEachOther(std::string* b) {
  // The first two ix00 chunks become indexes of indexes that name each other.
  std::size_t first = Find(*b, "ix00"), second = Find(*b, "ix00", first + 4);
  for (auto [at, other] : {std::pair{first, second}, std::pair{second, first}}) {
    (*b)[at + 8] = 4;      // wLongsPerEntry
    (*b)[at + 11] = 0;     // AVI_INDEX_OF_INDEXES
    StoreU32(b, at + 12, 1);
    std::uint64_t target = other;
    b->replace(at + 8 + 24, 8, std::string(reinterpret_cast<const char*>(&target), 8));
  }
}
void StandardIndexOffsetsWrap(std::string* b) {
  std::size_t ix = Find(*b, "ix00");
  b->replace(ix + 8 + 12, 8, std::string(8, '\xff'));  // qwBaseOffset
}

class Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Damaged, GivesAResultNeverACrash) {
  const Damage& d = GetParam();
  testsupport::TempDir dir;
  std::string original;
  if (d.openDml) {
    original = SmallOpenDml(dir);
  } else {
    original = dir.File("two.avi");
    testsupport::WriteFile(original, SmallTwoStreamBuild().Bytes());
  }
  std::string bytes = testsupport::ReadFile(original);
  d.apply(&bytes);
  const std::string path = dir.File("damaged.avi");
  testsupport::WriteFile(path, bytes);

  std::string video;
  Status hr = ExerciseEveryReadPath(path, &video);
  switch (d.expect) {
    case Expect::kBadFormat: EXPECT_EQ(hr, AVIERR_BADFORMAT); break;
    case Expect::kVideoIntact:
      EXPECT_EQ(hr, AVIERR_OK);
      EXPECT_TRUE(video == VideoOf(original)) << "frames lost or changed";
      break;
    case Expect::kReadsSafely: EXPECT_TRUE(hr == AVIERR_OK || hr == AVIERR_FILEREAD) << std::hex << hr; break;
  }
  EXPECT_TRUE(testsupport::ReadFile(path) == bytes);  // reading never changes a file
}

INSTANTIATE_TEST_SUITE_P(
    Files, Damaged,
    ::testing::Values(Damage{"GarbageFourCC", false, GarbageFourCC, Expect::kBadFormat},
                      Damage{"NotAvi", false, NotAvi, Expect::kBadFormat},
                      Damage{"Empty", false, Empty, Expect::kBadFormat},
                      Damage{"OnlyRiffHeader", false, OnlyRiffHeader, Expect::kBadFormat},
                      Damage{"HdrlSizeBeyondFile", false, HdrlSizeBeyondFile, Expect::kBadFormat},
                      Damage{"NoStreamHeader", false, NoStreamHeader, Expect::kBadFormat},
                      Damage{"StrfSizeBeyondList", false, StrfSizeBeyondList, Expect::kVideoIntact},
                      Damage{"MoviSizeHuge", false, MoviSizeHuge, Expect::kVideoIntact},
                      Damage{"MoviSizeZero", false, MoviSizeZero, Expect::kVideoIntact},
                      Damage{"RiffSizeZero", false, RiffSizeZero, Expect::kVideoIntact},
                      Damage{"RiffSizeSmall", false, RiffSizeSmall, Expect::kBadFormat},
                      Damage{"Idx1SizeHuge", false, Idx1SizeHuge, Expect::kVideoIntact},
                      Damage{"Idx1OffsetsGarbage", false, Idx1OffsetsGarbage, Expect::kVideoIntact},
                      Damage{"Idx1SizesHuge", false, Idx1SizesHuge, Expect::kReadsSafely},
                      Damage{"AbsurdMainHeader", false, AbsurdMainHeader, Expect::kVideoIntact},
                      Damage{"AbsurdStreamHeaders", false, AbsurdStreamHeaders, Expect::kReadsSafely},
                      Damage{"ManyStreams", false, ManyStreams, Expect::kReadsSafely},
                      Damage{"SuperIndexPointsAtItself", true, SuperIndexPointsAtItself, Expect::kVideoIntact},
                      Damage{"SuperIndexBeyondFile", true, SuperIndexBeyondFile, Expect::kVideoIntact},
                      Damage{"StandardIndexCountHuge", true, StandardIndexCountHuge, Expect::kVideoIntact},
                      Damage{"StandardIndexesPointAtEachOther", true, StandardIndexesPointAtEachOther,
                             Expect::kVideoIntact},
                      Damage{"StandardIndexOffsetsWrap", true, StandardIndexOffsetsWrap, Expect::kVideoIntact}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Damaged, AbsurdCountsAreNotBelieved) {
  // A header claiming 4 billion streams and frames, and one stream: one stream is what there is.
  testsupport::TempDir dir;
  std::string bytes = SmallTwoStreamBuild().Bytes();
  std::size_t avih = Find(bytes, "avih") + 8;
  StoreU32(&bytes, avih + 16, 0xFFFFFFFF);  // dwTotalFrames
  StoreU32(&bytes, avih + 24, 0xFFFFFFFF);  // dwStreams
  testsupport::WriteFile(dir.File("a.avi"), bytes);
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, dir.File("a.avi"), OF_SHARE_DENY_WRITE), AVIERR_OK);
  FileInfo info;
  file.Info(&info);
  EXPECT_EQ(info.dwStreams, 2u);
  EXPECT_EQ(info.dwLength, 6u);
}

// The fuzz target's seeds are valid files of many layouts (hand-made OpenDML, rec lists, stray
// bytes, absolute idx1): they read completely, as ffmpeg reads them.
TEST(FuzzSeeds, ReadAsFfmpegReadsThem) {
  const std::string folder = std::string(KELVANE_SOURCE_DIR) + "/fuzz/corpus/avi";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    SCOPED_TRACE(entry.path().filename().string());
    std::string video;
    EXPECT_EQ(ExerciseEveryReadPath(path, &video), AVIERR_OK);
    EXPECT_TRUE(video == StreamPayload(path, "0:v:0"));
    ++files;
  }
  EXPECT_GE(files, 5);
}

}  // namespace
