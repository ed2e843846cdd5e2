#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/avi/avi_file.h"
#include "platform/codec/frame_decoder.h"
#include "platform/failpoints.h"
#include "platform/ui/scripted_dialogs.h"
#include "preview/source_video.h"
#include "support/fixtures.h"
#include "support/notices.h"
#include "support/temp_dir.h"

namespace {

using testsupport::MakeClip;

// ffmpeg-made sources, a few frames each.
std::string Video(const std::string& size, const std::vector<std::string>& codec) {
  std::vector<std::string> args = {"-frames:v", "3"};
  args.insert(args.end(), codec.begin(), codec.end());
  return MakeClip({{"testsrc2=size=" + size + ":rate=25"}, args});
}

// A lossless source of width × height whose pixels all differ.
std::string Gradient(int width, int height) {
  return MakeClip({{"color=s=16x16:r=25,format=gbrp,geq=r='X*50':g='Y*60':b='200-X*10-Y*5'"},
                   {"-vf", "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0", "-frames:v", "2",
                    "-c:v", "rawvideo", "-pix_fmt", "bgr24"}});
}

std::string RedCorner() {
  // A first frame whose top-left pixel is pure red, on a lossless codec.
  return MakeClip({{"color=c=0x336699:s=32x24:r=25"},
                   {"-vf", "drawbox=x=0:y=0:w=1:h=1:color=0xFF0000:t=fill", "-frames:v", "2", "-c:v", "huffyuv"}});
}

// A copy of `source` whose first video chunk holds only zeros.
std::string FirstFrameZeroed(const testsupport::TempDir& dir, const std::string& source, const std::string& name) {
  std::string bytes = testsupport::ReadFile(source);
  const size_t movi = bytes.find("movi");
  const size_t chunk = bytes.find("00dc", movi);
  EXPECT_NE(chunk, std::string::npos);
  std::uint32_t size = 0;
  std::memcpy(&size, bytes.data() + chunk + 4, 4);
  std::fill(bytes.begin() + static_cast<long>(chunk) + 8, bytes.begin() + static_cast<long>(chunk + 8 + size), '\0');
  testsupport::WriteFile(dir.File(name), bytes);
  return dir.File(name);
}

// A copy of `source` with every occurrence of the 4 bytes `from` replaced by `to`.
std::string Patched(const testsupport::TempDir& dir, const std::string& source, const std::string& name,
                    const std::string& from, const std::string& to) {
  std::string bytes = testsupport::ReadFile(source);
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 4)) bytes.replace(at, 4, to);
  testsupport::WriteFile(dir.File(name), bytes);
  return dir.File(name);
}

// A copy of `source` whose main header claims a frame of width × height.
// A copy of `source` whose main header (avih) or whose video format (strf, biWidth and
// biHeight) claims another frame size.
std::string WithClaimedSize(const testsupport::TempDir& dir, const std::string& source, const std::string& name,
                            const char* chunk, std::uint32_t width, std::uint32_t height) {
  std::string bytes = testsupport::ReadFile(source);
  const size_t at = bytes.find(chunk);
  EXPECT_NE(at, std::string::npos);
  const size_t offset = std::string(chunk) == "avih" ? 32 : 4;  // dwWidth / biWidth, then the height
  std::memcpy(bytes.data() + at + 8 + offset, &width, 4);
  std::memcpy(bytes.data() + at + 8 + offset + 4, &height, 4);
  testsupport::WriteFile(dir.File(name), bytes);
  return dir.File(name);
}

class SourceVideoLoad : public ::testing::Test {
 protected:
  void TearDown() override { platform::DisarmFailpoints(); }
  std::vector<std::string> Messages() const { return testsupport::NoticeTexts(dialogs); }
  ui::ScriptedDialogs dialogs;
  SourceVideo source;
  testsupport::TempDir dir;
};

TEST_F(SourceVideoLoad, AGoodFileGivesItsSizePathAndFirstFrameAsFfmpegDecodesIt) {
  const std::string path = Video("64x48", {"-c:v", "mjpeg", "-q:v", "3"});
  source.Load(path.c_str());
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(source.isLoaded, 1);
  EXPECT_EQ(source.width, 64);
  EXPECT_EQ(source.height, 48);
  EXPECT_EQ(std::string(source.path.data()), path);
  ASSERT_NE(source.frameDecoder, nullptr);
  ASSERT_NE(source.firstFrame, nullptr);
  const std::string expected = testsupport::DecodeBgr24(path).substr(0, 64 * 48 * 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.frameCopy.get()), 64 * 48 * 3), expected);
}

// A video of another container opens as the source too: its size as a player shows it (a
// phone's rotation applied), its first frame as FFmpeg decodes and turns it.
TEST_F(SourceVideoLoad, VideosOfOtherContainersOpenWithTheirFirstFrameAsShown) {
  struct Case {
    const char* name;
    std::string path;
    int width, height;
  };
  const std::string mp4 = MakeClip(
      {{"testsrc2=size=64x48:rate=25"}, {"-frames:v", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, "mp4"});
  // A phone stores the picture as the sensor saw it and the turn in the track's matrix.
  const std::string turned =
      testsupport::Fixture("turned-90.mp4", {"-i", mp4, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  const Case cases[] = {
      {"MP4, H.264", mp4, 64, 48},
      {"MKV, VP9", MakeClip({{"testsrc2=size=64x48:rate=25"}, {"-frames:v", "3", "-c:v", "libvpx-vp9"}, "mkv"}), 64,
       48},
      {"MPEG-TS, MPEG-2", MakeClip({{"testsrc2=size=64x48:rate=25"}, {"-frames:v", "3", "-c:v", "mpeg2video"}, "ts"}),
       64, 48},
      {"MP4 turned 90 degrees", turned, 48, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& path = c.path;
    dialogs.ClearCalls();
    source.Load(path.c_str());
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(source.isLoaded, 1);
    EXPECT_EQ(source.width, c.width);
    EXPECT_EQ(source.height, c.height);
    EXPECT_EQ(std::string(source.path.data()), path);
    ASSERT_NE(source.firstFrame, nullptr);
    EXPECT_EQ(source.firstFrame->biWidth, c.width);
    const size_t bytes = static_cast<size_t>(c.width) * c.height * 3;
    const std::string expected = testsupport::DecodeBgr24(path).substr(0, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.frameCopy.get()), bytes), expected);
  }

  // A container without a video stream replaces the source, as an AVI file of sound alone does;
  // a file no reader takes leaves the previous one.
  const std::string soundOnly = testsupport::MakeClip({{"sine=frequency=440:sample_rate=8000"}, {"-t", "0.3"}, "m4a"});
  dialogs.ClearCalls();
  source.Load(soundOnly.c_str());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot get AVI file video stream number as stream number 0"});
  EXPECT_EQ(source.isLoaded, 0);
  EXPECT_EQ(std::string(source.path.data()), soundOnly);

  source.Load(mp4.c_str());
  testsupport::TempDir dir;
  const std::string text = dir.File("notes.mp4");
  testsupport::WriteFile(text, "these are words, not a video\n");
  dialogs.ClearCalls();
  source.Load(text.c_str());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to open " + text});
  EXPECT_EQ(source.isLoaded, 1);
  EXPECT_EQ(std::string(source.path.data()), mp4);
}

TEST_F(SourceVideoLoad, APureRedTopLeftPixelComesFirstAsBlueGreenRed) {
  source.Load(RedCorner().c_str());
  ASSERT_EQ(source.isLoaded, 1);
  EXPECT_EQ(source.frameCopy[0], 0x00);
  EXPECT_EQ(source.frameCopy[1], 0x00);
  EXPECT_EQ(source.frameCopy[2], 0xFF);
}

TEST_F(SourceVideoLoad, OddWidthsGiveUnpaddedCopyRows) {
  for (int width : {1, 5}) {
    const std::string path = Gradient(width, 4);
    source.Load(path.c_str());
    ASSERT_EQ(source.isLoaded, 1) << width;
    // The copy has width × 3 bytes a row and nothing between rows, unlike the 4-byte aligned
    // rows of the section it was read through.
    const std::string expected = testsupport::DecodeBgr24(path).substr(0, static_cast<size_t>(width) * 4 * 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.frameCopy.get()), expected.size()), expected) << width;
  }
}

TEST_F(SourceVideoLoad, AFileThatDoesNotOpenLeavesThePreviousSourceLoaded) {
  const std::string good = RedCorner();
  source.Load(good.c_str());
  ASSERT_EQ(source.isLoaded, 1);
  const gdi::BitmapInfoHeader* frame = source.firstFrame;
  testsupport::WriteFile(dir.File("notes.avi"), "these are not the frames you are looking for");
  source.Load(dir.File("notes.avi").c_str());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to open " + dir.File("notes.avi")});
  EXPECT_EQ(source.isLoaded, 1);
  EXPECT_EQ(source.firstFrame, frame);
  EXPECT_EQ(std::string(source.path.data()), good);
  EXPECT_EQ(source.width, 32);
}

TEST_F(SourceVideoLoad, LaterFailuresKeepTheNewSizeAndPathWithoutAFrame) {
  const std::string mjpeg = Video("64x48", {"-c:v", "mjpeg", "-q:v", "3"});
  struct Case {
    const char* name;
    std::string path;
    std::string message;
    int width, height;
    bool decoderOpen;
  };
  const std::vector<Case> cases = {
      {"audio only", testsupport::AudioOnlyAvi(), "Cannot get AVI file video stream number as stream number 0", 0, 0, false},
      {"unknown FourCC", Patched(dir, mjpeg, "zzzz.avi", "MJPG", "ZZZZ"),
       "Cannot get decompression handle for input stream", 64, 48, false},
      {"undecodable first frame", FirstFrameZeroed(dir, mjpeg, "broken.avi"), "AVIStreamRead failed", 64, 48, false},
  };
  for (const Case& c : cases) {
    source.Load(RedCorner().c_str());  // a loaded source before each
    dialogs.ClearCalls();
    source.Load(c.path.c_str());
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(source.isLoaded, 0) << c.name;
    EXPECT_EQ(std::string(source.path.data()), c.path) << c.name;
    EXPECT_EQ(source.width, c.width) << c.name;
    EXPECT_EQ(source.height, c.height) << c.name;
    EXPECT_EQ(source.frameDecoder != nullptr, c.decoderOpen) << c.name;
    EXPECT_EQ(source.frameCopy, nullptr) << c.name;  // the first source's copy went with it
  }
}

TEST_F(SourceVideoLoad, DrawingFailuresKeepTheDecoderAndTheFrame) {
  struct Case {
    platform::Failpoint point;
    std::string message;
  };
  for (const Case& c : {Case{platform::Failpoint::CreateDibSection, "Could not create dib section or memory allocation failure"},
                        Case{platform::Failpoint::DrawDibOpen, "Could not open draw dib library"}}) {
    dialogs.ClearCalls();
    platform::ArmFailpoint(c.point);
    source.Load(RedCorner().c_str());
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(source.isLoaded, 0);
    EXPECT_NE(source.frameDecoder, nullptr);
    EXPECT_NE(source.firstFrame, nullptr);
    EXPECT_NE(source.frameCopy, nullptr);  // allocated before the drawing failed
    EXPECT_EQ(source.width, 32);
  }
}

// The pictures are the size the stream's format gives them, which is what the decoder delivers:
// a main header that claims another size (however large) changes nothing, and no buffer is
// sized from it. A format that claims more than any video has is refused before anything is
// made, and the previous source stays.
TEST_F(SourceVideoLoad, TheStreamFormatsSizeWinsAndAForgedOneIsRefused) {
  const std::string good = RedCorner();  // 32 × 24
  struct Case {
    const char* chunk;
    std::uint32_t width, height;
    bool refused;
  };
  for (const Case& c : {Case{"avih", 30000, 30000, false}, Case{"avih", 16000, 16000, false}, Case{"avih", 0, 0, false},
                        Case{"avih", 0x80000020u, 24, false}, Case{"strf", 30000, 30000, true},
                        Case{"strf", 16385, 24, true}, Case{"strf", 32, 16385, true}}) {
    const std::string label = std::string(c.chunk) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string forged = WithClaimedSize(dir, good, "forged.avi", c.chunk, c.width, c.height);
    source.Load(good.c_str());
    ASSERT_EQ(source.isLoaded, 1) << label;
    const gdi::BitmapInfoHeader* frame = source.firstFrame;
    dialogs.ClearCalls();
    source.Load(forged.c_str());
    if (c.refused) {
      EXPECT_EQ(Messages(), std::vector<std::string>{"Could not create dib section or memory allocation failure"})
          << label;
      EXPECT_EQ(std::string(source.path.data()), good) << label;
      EXPECT_EQ(source.firstFrame, frame) << label;
    } else {
      EXPECT_TRUE(Messages().empty()) << label;
      EXPECT_EQ(std::string(source.path.data()), forged) << label;
    }
    EXPECT_EQ(source.width, 32) << label;
    EXPECT_EQ(source.height, 24) << label;
    EXPECT_EQ(source.isLoaded, 1) << label;
  }
}

TEST_F(SourceVideoLoad, NothingButTheDecoderStaysOpenAfterALoad) {
  // The file is not locked against writers once the load is over: it can be replaced.
  const std::string copy = dir.File("copy.avi");
  testsupport::WriteFile(copy, testsupport::ReadFile(RedCorner()));
  source.Load(copy.c_str());
  ASSERT_EQ(source.isLoaded, 1);
  avi::FileHandle writer;
  EXPECT_EQ(avi::FileOpen(&writer, copy, avi::OF_WRITE), avi::AVIERR_OK);
  writer.Release();
  // And the first frame stays usable.
  EXPECT_EQ(source.firstFrame->biWidth, 32);
}

TEST_F(SourceVideoLoad, ResetEmptiesEverything) {
  source.Load(RedCorner().c_str());
  source.Reset();
  source.Reset();  // safe twice
  EXPECT_EQ(source.width, 0);
  EXPECT_EQ(source.height, 0);
  EXPECT_EQ(source.path[0], '\0');
  EXPECT_EQ(source.isLoaded, 0);
  EXPECT_EQ(source.frameDecoder, nullptr);
  EXPECT_EQ(source.frameCopy, nullptr);
}

}  // namespace
