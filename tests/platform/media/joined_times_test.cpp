// The times a container reader gives: recordings joined end to end follow on from each other in
// the containers whose clock may jump, and jumps that no recording has follow on in the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/audio_packets.h"
#include "platform/media/video_source.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Two seconds of 25 frames a second and 48 kHz MP2 sound.
std::string Recording(const std::string& extension, const std::string& offset) {
  return testsupport::MakeClip({{"testsrc2=size=64x48:rate=25", "sine=frequency=440:sample_rate=48000"},
                                {"-t", "2", "-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", offset},
                                extension});
}

struct Times {
  std::vector<double> video, audio;  // seconds from the container's start
  bool videoEndedWell = true;        // no error at the end (a file read to its end is not cut off)
};

Times ReadTimes(const std::string& path) {
  Times times;
  auto video = media::VideoSource::Open(path);
  EXPECT_TRUE(video) << (video ? "" : video.error().message());
  if (!video) return times;
  const media::VideoFacts& f = (*video)->Facts();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(f.width * 3 * f.height + 64));
  std::int64_t pts = 0;
  for (;;) {
    platform::Result<bool> next = (*video)->Next(rows.data(), f.width * 3, &pts);
    if (!next) times.videoEndedWell = false;
    if (!next || !*next) break;
    times.video.push_back(static_cast<double>(pts) * f.timeNum / f.timeDen);
  }
  auto file = media::OpenSourceFile(path);
  EXPECT_TRUE(file);
  if (!file) return times;
  auto audio = media::AudioPackets::Open(*file);
  EXPECT_TRUE(audio);
  if (!audio || !*audio) return times;
  const media::AudioFacts& a = (*audio)->Facts();
  codec::Packet packet;
  for (;;) {
    platform::Result<bool> next = (*audio)->Next(&packet);
    if (!next || !*next) break;
    times.audio.push_back(static_cast<double>(packet.dts) * a.timeNum / a.timeDen);
  }
  return times;
}

TEST(JoinedTimes, RecordingsJoinedEndToEndFollowOnInMpegTsAndMpegPs) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string extension, secondOffset;
    bool followsOn;  // the second recording's times follow the first's
  } cases[] = {
      {"TS, the same recording twice (its clock starts again)", "ts", "0", true},
      {"TS, a clock that jumps 1000 s ahead", "ts", "1000", true},
      {"MPEG-PS, the same recording twice", "mpg", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string joined = dir.File(std::string("joined.") + c.extension);
    testsupport::WriteFile(joined, testsupport::ReadFile(Recording(c.extension, "0")) +
                                       testsupport::ReadFile(Recording(c.extension, c.secondOffset)));
    const Times t = ReadTimes(joined);
    ASSERT_EQ(t.video.size(), 100u);
    for (std::size_t i = 1; i < t.video.size(); ++i)
      ASSERT_NEAR(t.video[i] - t.video[i - 1], 0.04, 0.001) << "video frame " << i;
    ASSERT_GT(t.audio.size(), 100u);
    for (std::size_t i = 1; i < t.audio.size(); ++i)
      ASSERT_NEAR(t.audio[i] - t.audio[i - 1], 0.024, 0.001) << "audio packet " << i;
    // Still in step: the sound's last packet and the last frame end about together.
    EXPECT_NEAR(t.audio.back() + 0.024, t.video.back() + 0.04, 0.1);
  }
}

// In a container that does not mark jumps (Matroska here), a gap of a few seconds is the file's
// own and is kept; a jump past ten seconds (a clock set wrong, a hostile file) is a joint as in
// MPEG-TS: the frames and the sound after it follow on. Read to its end, a joined file is not
// taken for a cut-off one for the length its header gives.
TEST(JoinedTimes, AJumpOfMoreThanTenSecondsIsAJointInEveryContainer) {
  const struct {
    const char* name;
    std::string jumpFrames;  // frames of 1/25 s the times jump by after the 10th frame
    double gap;              // seconds between the 10th and 11th frames as read
  } cases[] = {
      {"a gap of 5 s, kept", "125", 5.04},
      {"a gap of 30 s, a joint", "750", 0.04},
      {"a jump of 600 s, a joint", "15000", 0.04},
      {"a jump of ten million seconds, a joint", "250000000", 0.04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string seconds = "(" + c.jumpFrames + "/25)";
    const std::string path = testsupport::MakeClip(
        {{"testsrc2=size=32x24:rate=25:duration=0.8", "sine=frequency=440:sample_rate=8000:duration=0.8"},
         {"-vf", "setpts='if(lt(N,10),N,N+" + c.jumpFrames + ")/25/TB'", "-af",
          "asetpts='if(lt(PTS*TB,0.4),PTS,PTS+" + seconds + "/TB)'", "-fps_mode", "vfr", "-c:v", "ffv1", "-c:a",
          "pcm_s16le"},
         "mkv"});
    const Times t = ReadTimes(path);
    ASSERT_EQ(t.video.size(), 20u);
    EXPECT_TRUE(t.videoEndedWell) << "not cut off";
    for (std::size_t i = 1; i < t.video.size(); ++i)
      EXPECT_NEAR(t.video[i] - t.video[i - 1], i == 10 ? c.gap : 0.04, 0.002) << "video frame " << i;
    // The sound jumps with the frames, and follows on where they do.
    ASSERT_GT(t.audio.size(), 2u);
    double audioGap = 0;
    for (std::size_t i = 1; i < t.audio.size(); ++i) audioGap = std::max(audioGap, t.audio[i] - t.audio[i - 1]);
    EXPECT_NEAR(audioGap, c.gap > 1 ? c.gap - 0.04 + 0.128 : 0.128, 0.2);
    EXPECT_NEAR(t.audio.back(), t.video.back(), 0.3) << "still in step";
  }
}

// A video stream that starts long after the container's start (its sound) starts with it: its
// frames are not a thousand seconds into the file.
TEST(JoinedTimes, AStreamThatStartsLongAfterTheOthersStartsWithThem) {
  const std::string path = testsupport::MakeClip(
      {{"testsrc2=size=32x24:rate=25:duration=0.4", "sine=frequency=440:sample_rate=8000:duration=0.4"},
       {"-vf", "setpts=PTS+1000/TB", "-c:v", "ffv1", "-c:a", "pcm_s16le"},
       "mkv"});
  ASSERT_EQ(testsupport::ProbeStream(path, "v:0", "start_time"), "start_time=1000.000000\n");
  const Times t = ReadTimes(path);
  ASSERT_EQ(t.video.size(), 10u);
  EXPECT_NEAR(t.video.front(), 0.0, 0.001);
  EXPECT_NEAR(t.video.back(), 0.36, 0.002);
  ASSERT_FALSE(t.audio.empty());
  EXPECT_NEAR(t.audio.front(), 0.0, 0.001);
}

}  // namespace
