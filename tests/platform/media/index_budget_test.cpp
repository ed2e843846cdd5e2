// What an MP4's tables may make a reader cost: an edit list that replays the stream again and
// again, or a table that claims millions of samples in a few bytes, is not built into an index
// of gigabytes; an edit list of a sane length is followed as players follow it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mp4_boxes.h"
#include "platform/media/video_source.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// Four seconds, 100 frames, a key frame every second; its index after its data. ffmpeg's
// movie time scale is 1000, the track's 12800.
std::string FourSeconds() {
  return testsupport::MakeClip(
      {{"testsrc2=size=32x24:rate=25:duration=4"}, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"}, "mp4"});
}

struct Read {
  bool opened = false;
  std::string error, warning;
  long frames = 0;
};

// Opens and reads the frames, at most `cap` of them.
Read ReadFrames(const std::string& path, long cap = 1000) {
  Read read;
  auto source = media::VideoSource::Open(path);
  if (!source) {
    read.error = source.error().message();
    return read;
  }
  read.opened = true;
  const media::VideoFacts& f = (*source)->Facts();
  read.warning = f.warning;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(f.width * 3 * f.height + 64));
  std::int64_t pts = 0;
  while (read.frames < cap) {
    platform::Result<bool> next = (*source)->Next(rows.data(), f.width * 3, &pts);
    if (!next || !*next) break;
    ++read.frames;
  }
  return read;
}

const std::vector<std::string> kEditList = {"moov", "trak", "edts"};

TEST(IndexBudget, AnEditListThatWouldReplayTheStreamIsNotFollowedOneOfASaneLengthIs) {
  const std::string clip = testsupport::ReadFile(FourSeconds());
  ASSERT_FALSE(mp4test::FindBoxes(clip, {"moov", "trak", "edts", "elst"}).empty()) << "ffmpeg writes an edit list";
  ASSERT_LT(mp4test::FindBoxes(clip, {"mdat"})[0], mp4test::FindBoxes(clip, {"moov"})[0]) << "the index last";
  const struct {
    const char* name;
    std::vector<mp4test::Edit> edits;
    long frames;
    bool followed;
  } cases[] = {
      {"100,000 entries, each the whole stream", std::vector<mp4test::Edit>(100000, {4000, 0}), 100, false},
      {"50 entries, each the whole stream (fewer than its samples)", std::vector<mp4test::Edit>(50, {4000, 0}), 100,
       false},
      {"one entry, from a second in", {{3000, 12800}}, 75, true},
      {"an empty edit, then the whole stream", {{500, -1}, {4000, 0}}, 100, true},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("edited.mp4");
    const std::string edited = mp4test::ReplaceBox(clip, kEditList, mp4test::EditList(c.edits));
    ASSERT_FALSE(edited.empty());
    testsupport::WriteFile(path, edited);
    const Read read = ReadFrames(path);
    ASSERT_TRUE(read.opened) << read.error;
    EXPECT_EQ(read.frames, c.frames);
    if (c.followed) {
      EXPECT_EQ(read.warning, "");
    } else {
      EXPECT_EQ(read.warning, "the edit list of stream 0 (" + std::to_string(c.edits.size()) +
                                  " entries for 100 samples) is not followed: its frames are taken as they are stored");
    }
  }
}

TEST(IndexBudget, ATableClaimingMoreSamplesThanTheFileHoldsIsRefused) {
  const std::string clip = testsupport::ReadFile(FourSeconds());
  // Two million samples of one byte each, all in the first chunk, in a file of a few kilobytes.
  std::string claimed = clip;
  const std::vector<std::string> stbl = {"moov", "trak", "mdia", "minf", "stbl"};
  auto path = [&](const char* box) {
    std::vector<std::string> p = stbl;
    p.push_back(box);
    return p;
  };
  claimed = mp4test::ReplaceBox(claimed, path("stsz"), mp4test::Box("stsz", mp4test::U32(0) + mp4test::U32(1) + mp4test::U32(2000000)));
  claimed = mp4test::ReplaceBox(claimed, path("stsc"),
                                mp4test::Box("stsc", mp4test::U32(0) + mp4test::U32(1) + mp4test::U32(1) +
                                                         mp4test::U32(2000000) + mp4test::U32(1)));
  claimed = mp4test::ReplaceBox(claimed, path("stts"),
                                mp4test::Box("stts", mp4test::U32(0) + mp4test::U32(1) + mp4test::U32(2000000) + mp4test::U32(512)));
  ASSERT_FALSE(claimed.empty());
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("claims.mp4"), claimed);
  const Read read = ReadFrames(dir.File("claims.mp4"), 10);
  EXPECT_FALSE(read.opened);
  EXPECT_EQ(read.error, "the file's index claims 2000000 samples, more than its " + std::to_string(claimed.size()) +
                            " bytes can hold");
  // The untouched file opens: what is refused is the claim.
  EXPECT_EQ(ReadFrames(FourSeconds()).frames, 100);
}

}  // namespace
