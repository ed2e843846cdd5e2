// Sources in other containers than AVI, through the whole mix: their frames' times into AVI's
// constant rate (on the frames' own grid, gaps filled and told, a stop honoured within a fill),
// the count of frames the output holds, and the audio after the last frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/mix_engine.h"
#include "engine/mix_errors.h"
#include "engine/mix_run.h"
#include "engine/source.h"
#include "engine_support.h"
#include "mp4_boxes.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace enginetest;
using testsupport::TempDir;

long FramesIn(const std::string& path) {
  const std::string line = testsupport::ProbeStream(path, "v:0", "nb_read_frames");
  return line.rfind("nb_read_frames=", 0) == 0 ? std::stol(line.substr(15)) : -1;
}

engine::MixOutcome MixInto(const std::string& source, const std::string& output, media::Container container,
                           Recorder& recorder, const std::string& fourcc = "") {
  engine::MixRequest request;
  request.sourcePath = source;
  request.outputPath = output;
  request.compression = Options(fourcc);
  request.container = container;
  request.running = recorder.running;
  return engine::RunMix(request, recorder);
}

std::vector<Recorder::Notice> Coded(const Recorder& recorder, platform::HRESULT code) {
  std::vector<Recorder::Notice> found;
  for (const Recorder::Notice& n : recorder.Notices())
    if (n.error.code() == code) found.push_back(n);
  return found;
}

// Frames whose times lie within half a frame of their own cadence take one slot each: a stream
// that starts a part of a frame after its sound (Matroska's millisecond times) is not shifted by
// a repeated frame; one that starts frames late is filled from the output's start.
TEST(ContainerSource, FramesOnTheirOwnGridTakeOneSlotEach) {
  TempDir dir;
  const struct {
    const char* name;
    std::string rate, setpts;
    long frames, repeated;
  } cases[] = {
      {"24 fps, 23 ms after the sound", "24", "PTS+0.023/TB", 12, 0},
      {"25 fps, each time up to 0.37 of a frame off", "25", "(N+if(eq(N,0),0,if(mod(N,2),0.37,-0.37)))/25/TB", 10, 0},
      {"25 fps, two and a half frames after the sound", "25", "PTS+0.1/TB", 10, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string duration = c.rate == "24" ? "0.5" : "0.4";
    const std::string source = testsupport::MakeClip(
        {{"testsrc2=size=32x24:rate=" + c.rate + ":duration=" + duration,
          "sine=frequency=440:sample_rate=8000:duration=" + duration},
         {"-vf", "settb=1/1000,setpts='" + c.setpts + "'", "-fps_mode", "passthrough", "-enc_time_base", "1:1000",
          "-c:v", "ffv1", "-c:a", "pcm_s16le"},
         "mkv"});
    ASSERT_EQ(FramesIn(source), c.frames);
    Recorder recorder;
    const std::string output = dir.File("grid.avi");
    const engine::MixOutcome outcome = MixInto(source, output, media::Container::Avi, recorder);
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_EQ(outcome.framesRepeated, c.repeated);
    EXPECT_EQ(outcome.framesDropped, 0);
    EXPECT_EQ(outcome.framesWritten, c.frames + c.repeated);
    EXPECT_EQ(FramesIn(output), c.frames + c.repeated);
    EXPECT_EQ(Coded(recorder, engine::MIX_N_CONSTANT_RATE).size(), c.repeated > 0 ? 1u : 0u);
    EXPECT_EQ(outcome.warnings, 0);
    // Lossless: the source's pictures, the first one repeated where the output starts before it.
    const std::string in = testsupport::DecodeBgr24Pictures(source), out = testsupport::DecodeBgr24Pictures(output);
    const std::size_t frame = 32 * 24 * 3;
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.frames + c.repeated) * frame);
    EXPECT_TRUE(out.compare(static_cast<std::size_t>(c.repeated) * frame, std::string::npos, in) == 0);
  }
}

// A Matroska track whose default duration says a microsecond a frame (a rate of 30000 frames a
// second to FFmpeg) while its frames come at 25 a second: the AVI output is written at the rate
// the frames' times show, not at one where each frame would fill 1200 slots.
TEST(ContainerSource, AHeadersRateBeyondAnyCamerasIsNotTheAviOutputsRate) {
  TempDir dir;
  std::string mkv = testsupport::ReadFile(
      testsupport::MakeClip({{"testsrc2=size=32x24:rate=25:duration=0.4"}, {"-c:v", "ffv1"}, "mkv"}));
  const std::size_t at = mkv.find(std::string("\x23\xe3\x83\x84", 4));  // DefaultDuration, 4 bytes
  ASSERT_NE(at, std::string::npos);
  mkv.replace(at + 4, 4, mp4test::U32(1000));  // nanoseconds
  const std::string source = dir.File("fast_header.mkv");
  testsupport::WriteFile(source, mkv);
  ASSERT_EQ(testsupport::ProbeStream(source, "v:0", "avg_frame_rate"), "avg_frame_rate=30000/1\n");
  Recorder recorder;
  const std::string output = dir.File("fast_header.avi");
  const engine::MixOutcome outcome = MixInto(source, output, media::Container::Avi, recorder);
  ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
  EXPECT_EQ(outcome.framesWritten, 10);
  EXPECT_EQ(outcome.framesRepeated, 0);
  EXPECT_EQ(testsupport::ProbeStream(output, "v:0", "r_frame_rate"), "r_frame_rate=25/1\n");
}

// A gap of seconds in the frames' times (within a joint's ten) is filled with the frame before
// it at the constant rate: a warning with the count, and the outcome counts the frames the
// output holds, repeated ones included. A stop requested before the gap's frame is honoured
// within the fill, not after thousands of repeats.
TEST(ContainerSource, AGapIsFilledWithAWarningAndAStopEndsTheFill) {
  TempDir dir;
  // Ten frames, the sixth three seconds after the fifth.
  const std::string source = testsupport::MakeClip(
      {{"testsrc2=size=32x24:rate=25:duration=0.4"},
       {"-vf", "setpts='if(lt(N,5),N,N+75)/25/TB'", "-fps_mode", "vfr", "-c:v", "ffv1"},
       "mkv"});
  Recorder recorder;
  const std::string output = dir.File("gap.avi");
  const engine::MixOutcome outcome = MixInto(source, output, media::Container::Avi, recorder);
  ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
  EXPECT_EQ(outcome.framesRepeated, 75);
  EXPECT_EQ(outcome.framesWritten, 85) << "the frames the output holds";
  EXPECT_EQ(FramesIn(output), 85);
  const std::vector<Recorder::Notice> gaps = Coded(recorder, engine::MIX_W_TIME_GAPS);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].kind, engine::NoticeKind::Warning);
  EXPECT_EQ(gaps[0].error.message(),
            "the frames' times have gaps of more than a second, each filled with the frame before it (75 frames; the "
            "longest gap 3.0 s, before frame 6): at the output's constant rate 75 were repeated and 0 left out");
  EXPECT_EQ(outcome.warnings, 1);
  EXPECT_TRUE(Coded(recorder, engine::MIX_N_CONSTANT_RATE).empty()) << "told once, as a warning";

  std::atomic<std::uint8_t> running{1};
  Recorder stopping;
  stopping.running = &running;
  stopping.stopAtFrame = 6;  // read, about to fill the gap before it
  const std::string stopped = dir.File("stopped.avi");
  const engine::MixOutcome ended = MixInto(source, stopped, media::Container::Avi, stopping);
  EXPECT_EQ(ended.status, engine::MixStatus::Stopped);
  EXPECT_EQ(ended.framesWritten, 6) << "the five frames, and the fifth once more where the fill stopped";
  EXPECT_EQ(FramesIn(stopped), ended.framesWritten);
}

// An MP4 whose time table gives every frame the time 0: the frames after the first share its
// time and are left out (told as a note), the outcome says the one frame the output holds, and
// the file is not called cut off for the length its header gives.
TEST(ContainerSource, FramesOfOneTimeAreCountedAsTheOutputHoldsThem) {
  TempDir dir;
  const std::string clip = testsupport::ReadFile(testsupport::MakeClip(
      {{"testsrc2=size=32x24:rate=25:duration=4"}, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"}, "mp4"}));
  const std::string zeroTimes = mp4test::ReplaceBox(
      clip, {"moov", "trak", "mdia", "minf", "stbl", "stts"},
      mp4test::Box("stts", mp4test::U32(0) + mp4test::U32(1) + mp4test::U32(100) + mp4test::U32(0)));
  ASSERT_FALSE(zeroTimes.empty());
  const std::string source = dir.File("zero_times.mp4");
  testsupport::WriteFile(source, zeroTimes);
  for (const media::Container container : {media::Container::Mkv, media::Container::Avi}) {
    SCOPED_TRACE(media::DisplayName(container));
    Recorder recorder;
    const std::string output = dir.File(std::string("one.") + media::FormatName(container));
    const engine::MixOutcome outcome = MixInto(source, output, container, recorder, "MJPG");
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_EQ(outcome.framesWritten, 1);
    EXPECT_EQ(FramesIn(output), 1);
    EXPECT_EQ(outcome.framesDropped, 99);
    EXPECT_EQ(outcome.warnings, 0) << "not cut off: every frame the file counts is there";
    EXPECT_EQ(Coded(recorder, engine::MIX_N_CONSTANT_RATE).size(), 1u);
  }
}

// Frames as a reader gives them, at the times given, in a unit of 1/90000 s (MPEG-TS's).
class FramesAt : public engine::VideoInput {
 public:
  explicit FramesAt(std::vector<std::int64_t> times) : times_(std::move(times)) {}
  int Width() const override { return 32; }
  int Height() const override { return 24; }
  long FramesTotal() const override { return static_cast<long>(times_.size()); }
  std::int64_t TimeNum() const override { return 1; }
  std::int64_t TimeDen() const override { return 90000; }
  std::int64_t RateNum() const override { return 25; }
  std::int64_t RateDen() const override { return 1; }
  std::string Container() const override { return "MPEG-TS"; }
  platform::Result<bool> Next(std::uint8_t* rows, std::int64_t stride, engine::InputFrame* frame) override {
    if (next_ >= times_.size()) return false;
    for (int y = 0; y < 24; ++y) std::fill_n(rows + y * stride, 32 * 3, static_cast<std::uint8_t>(40 * next_ + y));
    frame->number = static_cast<long>(++next_);
    frame->time = times_[next_ - 1];
    return true;
  }

 private:
  std::vector<std::int64_t> times_;
  std::size_t next_ = 0;
};

// A source of such frames, without audio.
class FramesSource : public engine::Source {
 public:
  explicit FramesSource(std::vector<std::int64_t> times) : Source(nullptr), frames_(std::move(times)) {}
  engine::VideoInput& Video() override { return frames_; }

 private:
  FramesAt frames_;
};

// Frames a little before the container's start (81 ticks of 1/90000 s, a time the file's other
// stream started the container at) were all left out of an MKV as times before the first: a
// "done" mix of no frame, and a file FFmpeg does not open. Found by the container fuzzer.
TEST(ContainerSource, FramesBeforeTheContainersStartShowFromIt) {
  TempDir dir;
  for (const media::Container container : {media::Container::Mkv, media::Container::Avi}) {
    SCOPED_TRACE(media::DisplayName(container));
    engine::MixRequest request;
    request.sourcePath = dir.File("source.ts");
    request.outputPath = dir.File(std::string("early.") + media::FormatName(container));
    request.compression = Options("MJPG");
    request.container = container;
    request.audio = engine::MixRequest::Audio::None;
    Recorder recorder;
    engine::MixOutcome outcome;
    outcome.status = engine::MixStatus::Done;
    engine::MixRun run{request, recorder, outcome};
    FramesSource source({-81, -81, 3519, 7119});
    engine::MixSource(run, source);
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_EQ(outcome.framesWritten, 3);
    EXPECT_EQ(outcome.framesDropped, 1) << "the second of the two at one time";
    EXPECT_EQ(FramesIn(request.outputPath), 3);
  }
}

// `--video-stream N`: the N-th video stream of a source with two of different sizes is the one
// stamped, in an AVI source as in a Matroska one; a stream the file does not have is refused.
TEST(ContainerSource, TheChosenVideoStreamIsTheOneMixed) {
  TempDir dir;
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"AVI", testsupport::MakeClip({{"testsrc2=size=64x48:rate=25:duration=0.2", "testsrc=size=32x24:rate=25:duration=0.32"},
                                     {"-map", "0", "-map", "1", "-c:v", "rawvideo", "-pix_fmt", "bgr24"}})},
      {"Matroska", testsupport::MakeClip(
                       {{"testsrc2=size=64x48:rate=25:duration=0.2", "testsrc=size=32x24:rate=25:duration=0.32"},
                        {"-map", "0", "-map", "1", "-c:v", "ffv1"},
                        "mkv"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string second = testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", c.source, "-map",
                                                   "0:v:1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
                                   .out;
    ASSERT_EQ(second.size(), 8u * 32 * 24 * 3);
    engine::MixRequest request;
    request.sourcePath = c.source;
    request.outputPath = dir.File("second.avi");
    request.compression = Options("");
    request.videoStream = 1;
    Recorder recorder;
    const engine::MixOutcome outcome = engine::RunMix(request, recorder);
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_EQ(outcome.framesWritten, 8);
    EXPECT_EQ(testsupport::ProbeStream(request.outputPath, "v:0", "width,height"), "width=32\nheight=24\n");
    EXPECT_TRUE(testsupport::DecodeBgr24Pictures(request.outputPath) == second) << "the second stream's pictures";

    request.videoStream = 2;
    request.outputPath = dir.File("third.avi");
    const engine::MixOutcome refused = engine::RunMix(request, recorder);
    EXPECT_EQ(refused.status, engine::MixStatus::Failed);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), engine::MIX_E_NO_VIDEO);
    EXPECT_NE(refused.error->message().find("has no video stream 2"), std::string::npos) << *refused.error;
    EXPECT_FALSE(refused.framesBegan);
  }
}

// The audio after the last frame (MKV, MP4, MOV, WebM) is told chunk by chunk, numbered on from
// the packets copied beside the frames, and a stop ends it there: a complete file, its audio cut.
TEST(ContainerSource, TheAudioAfterTheLastFrameIsToldAndStops) {
  TempDir dir;
  // 10 frames (0.4 s) and two seconds of sound.
  const std::string source = testsupport::MakeClip(
      {{"testsrc2=size=32x24:rate=25:duration=0.4", "sine=frequency=330:sample_rate=8000:duration=2"},
       {"-c:v", "mjpeg", "-c:a", "pcm_s16le"},
       "mkv"});
  Recorder recorder;
  const engine::MixOutcome whole = MixInto(source, dir.File("whole.mkv"), media::Container::Mkv, recorder, "MJPG");
  ASSERT_EQ(whole.status, engine::MixStatus::Done) << (whole.error ? whole.error->message() : "");
  EXPECT_TRUE(whole.audioCopied);
  EXPECT_GT(whole.audioChunks, 2);
  EXPECT_EQ(recorder.chunks, whole.audioChunks) << "the last packet was told as the last chunk";

  std::atomic<std::uint8_t> running{1};
  Recorder stopping;
  stopping.running = &running;
  stopping.stopAtChunk = recorder.chunks - 1;
  const std::string cut = dir.File("cut.mkv");
  const engine::MixOutcome stopped = MixInto(source, cut, media::Container::Mkv, stopping, "MJPG");
  EXPECT_EQ(stopped.status, engine::MixStatus::Stopped);
  EXPECT_TRUE(stopped.audioBegan);
  EXPECT_FALSE(stopped.audioCopied);
  EXPECT_EQ(stopped.framesWritten, 10);
  EXPECT_EQ(stopped.audioChunks, whole.audioChunks - 1) << "the chunk told last was copied, none after it";
  EXPECT_EQ(FramesIn(cut), 10) << "a complete file";
  EXPECT_LT(testsupport::AudioBytes(cut).size(), testsupport::AudioBytes(dir.File("whole.mkv")).size());
}

}  // namespace
