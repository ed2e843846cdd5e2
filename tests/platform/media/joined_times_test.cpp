// The times a container reader gives: recordings joined end to end follow on from each other in
// the containers whose clock may jump, and are kept as they are in the others.
#include <gtest/gtest.h>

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
    if (!next || !*next) break;
    times.video.push_back(static_cast<double>(pts) * f.timeNum / f.timeDen);
  }
  auto audio = media::AudioPackets::Open(path);
  EXPECT_TRUE(audio && *audio);
  if (!audio || !*audio) return times;
  const media::AudioFacts& a = (*audio)->Facts();
  media::AudioPacket packet;
  for (;;) {
    platform::Result<bool> next = (*audio)->Next(&packet);
    if (!next || !*next) break;
    times.audio.push_back(static_cast<double>(packet.dts) * a.timeNum / a.timeDen);
  }
  return times;
}

TEST(JoinedTimes, RecordingsJoinedEndToEndFollowOnInMpegTsAndKeepTheirTimesElsewhere) {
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
  // A Matroska file's times are what it says, a gap included.
  const std::string gap = testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25"},
       {"-frames:v", "20", "-vf", "setpts='if(lt(N,10),N,N+500)/25/TB'", "-fps_mode", "vfr", "-c:v", "ffv1"},
       "mkv"});
  auto video = media::VideoSource::Open(gap);
  ASSERT_TRUE(video);
  const media::VideoFacts& f = (*video)->Facts();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(f.width * 3 * f.height + 64));
  std::vector<double> seconds;
  std::int64_t pts = 0;
  while (true) {
    platform::Result<bool> next = (*video)->Next(rows.data(), f.width * 3, &pts);
    if (!next || !*next) break;
    seconds.push_back(static_cast<double>(pts) * f.timeNum / f.timeDen);
  }
  ASSERT_EQ(seconds.size(), 20u);
  EXPECT_NEAR(seconds[10] - seconds[9], 20.0, 0.1);
}

}  // namespace
