#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/mix_engine.h"
#include "engine/mix_errors.h"
#include "engine/placed_picture.h"
#include "engine_support.h"
#include "platform/avi/avi_file.h"
#include "platform/imaging/bitmap.h"
#include "support/avi_fixture.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace enginetest;
using testsupport::TempDir;

// ffmpeg's blend of `picture` over every frame of `source`, the picture first filtered by
// `pictureFilter` (e.g. a scale or an alpha factor), placed at ffmpeg's own x:y expressions.
std::string FfmpegOverlay(const std::string& source, const std::string& picture, const std::string& pictureFilter,
                          const std::string& x, const std::string& y) {
  const std::string graph = "[1:v]format=rgba" + (pictureFilter.empty() ? "" : "," + pictureFilter) +
                            "[p];[0:v][p]overlay=x=" + x + ":y=" + y + ":format=rgb";
  return testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", source, "-i", picture, "-filter_complex",
                             graph, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
      .out;
}

engine::MixOutcome Mix(const std::string& source, std::shared_ptr<const imaging::Bitmap> picture,
                       const std::string& output, const engine::Placement& placement, const std::string& fourcc = "") {
  engine::MixRequest request;
  request.sourcePath = source;
  request.outputPath = output;
  request.picture = std::move(picture);
  request.compression = Options(fourcc);
  request.placement = placement;
  Recorder recorder;
  engine::MixOutcome outcome = engine::RunMix(request, recorder);
  for (const Recorder::Notice& notice : recorder.Notices()) {  // the raw sources have no audio
    EXPECT_EQ(notice.error.code(), engine::MIX_N_NO_AUDIO) << notice.error;
    EXPECT_EQ(notice.kind, engine::NoticeKind::Note);
  }
  return outcome;
}

struct PlaceCase {
  const char* name;
  engine::Placement placement;
  std::string x, y;   // ffmpeg's overlay position, in its own terms
  std::string alpha;  // colorchannelmixer's aa factor; empty: none
};

// Every anchor with and without margins, positions partly and wholly outside the frame, and
// opacity, on a lossless output: the engine's frames equal ffmpeg's RGB overlay of the same
// picture within one level.
TEST(MixEngine, PlacementAndOpacityMatchFfmpegsOverlay) {
  using engine::Anchor;
  const std::string source = RawSource(3);
  const std::string picturePath = SoftPicture();
  const auto picture = LoadPicture(picturePath);
  ASSERT_TRUE(picture);
  auto place = [](Anchor a, int mx, int my, int opacity = 100) {
    engine::Placement p;
    p.anchor = a;
    p.marginX = mx;
    p.marginY = my;
    p.opacityPercent = opacity;
    return p;
  };
  const std::vector<PlaceCase> cases = {
      {"top-left, own place", place(Anchor::TopLeft, 0, 0), "0", "0", ""},
      {"top-left, margins", place(Anchor::TopLeft, 5, 3), "5", "3", ""},
      {"top-right, margins", place(Anchor::TopRight, 4, 2), "main_w-overlay_w-4", "2", ""},
      {"bottom-left, margins", place(Anchor::BottomLeft, 3, 6), "3", "main_h-overlay_h-6", ""},
      {"bottom-right, corner", place(Anchor::BottomRight, 0, 0), "main_w-overlay_w", "main_h-overlay_h", ""},
      {"centre, odd sides", place(Anchor::Center, 0, 0), "(main_w-overlay_w)/2", "(main_h-overlay_h)/2", ""},
      {"centre, offsets", place(Anchor::Center, -7, 5), "(main_w-overlay_w)/2-7", "(main_h-overlay_h)/2+5", ""},
      {"partly outside, top-left", place(Anchor::TopLeft, -10, -8), "-10", "-8", ""},
      {"partly outside, bottom-right", place(Anchor::BottomRight, -6, -5), "main_w-overlay_w+6", "main_h-overlay_h+5", ""},
      {"wholly outside", place(Anchor::TopRight, -200, 0), "main_w-overlay_w+200", "0", ""},
      {"half strength", place(Anchor::TopLeft, 2, 2, 50), "2", "2", "0.5"},
      {"37 %, bottom-right", place(Anchor::BottomRight, 1, 1, 37), "main_w-overlay_w-1", "main_h-overlay_h-1", "0.37"},
      {"invisible", place(Anchor::Center, 0, 0, 0), "(main_w-overlay_w)/2", "(main_h-overlay_h)/2", "0"},
  };
  TempDir dir;
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = dir.File("placed.avi");
    const engine::MixOutcome outcome = Mix(source, picture, output, c.placement);
    EXPECT_EQ(outcome.status, engine::MixStatus::Done);
    EXPECT_EQ(outcome.framesWritten, 3);
    const std::string want =
        FfmpegOverlay(source, picturePath, c.alpha.empty() ? "" : "colorchannelmixer=aa=" + c.alpha, c.x, c.y);
    EXPECT_LE(MaxDifference(testsupport::DecodeBgr24(output), want), 1);
  }
  // The cases differ from each other: a placement that was ignored would not pass them all.
  EXPECT_GT(MaxDifference(FfmpegOverlay(source, picturePath, "", "0", "0"),
                          FfmpegOverlay(source, picturePath, "", "5", "3")),
            16);
}

// The picture scaled once to a width (or a share of the frame's width), the aspect kept, with
// swscale's Lanczos: ffmpeg's `scale=W:-1:flags=lanczos` gives the same picture.
TEST(MixEngine, ScalingMatchesFfmpegsLanczosScale) {
  const std::string source = RawSource(2);
  const std::string picturePath = SoftPicture();
  const auto picture = LoadPicture(picturePath);
  ASSERT_TRUE(picture);
  struct Case {
    const char* name;
    int width, percent;
    std::string ffmpegWidth;
  };
  TempDir dir;
  // 30 % of 64 is 19.2, 45 % is 28.8: the share of the frame is rounded, not cut.
  for (const Case& c : {Case{"enlarged", 50, 0, "50"}, Case{"reduced", 12, 0, "12"}, Case{"30 % of the frame", 0, 30, "19"},
                        Case{"45 % of the frame", 0, 45, "29"}, Case{"wider than the frame", 90, 0, "90"},
                        Case{"its own width", 25, 0, "25"}}) {
    SCOPED_TRACE(c.name);
    engine::Placement placement;
    placement.anchor = engine::Anchor::BottomRight;  // a wrong height moves the picture
    placement.marginX = 2;
    placement.marginY = 1;
    placement.pictureWidth = c.width;
    placement.pictureWidthPercent = c.percent;
    const std::string output = dir.File("scaled.avi");
    EXPECT_EQ(Mix(source, picture, output, placement).status, engine::MixStatus::Done);
    const std::string want = FfmpegOverlay(source, picturePath, "format=bgra,scale=" + c.ffmpegWidth + ":-1:flags=" +
                                                                    engine::kScaleFilter,
                                           "main_w-overlay_w-2", "main_h-overlay_h-1");
    EXPECT_LE(MaxDifference(testsupport::DecodeBgr24(output), want), 1);
  }
}

// The alpha of every pixel of a faded picture, exactly: each level times the opacity, rounded
// as ffmpeg's `colorchannelmixer=aa=` rounds it. (The mixed frames are compared within one
// level, which a cut instead of a rounding passes.)
TEST(PlacedPicture, FadingRoundsEveryAlphaLevel) {
  // One pixel of every alpha level, 0 to 255 from left to right.
  const std::string rampPath = testsupport::MakeClip(
      {{"color=c=white:s=256x1,format=rgba"}, {"-vf", "geq=r=255:g=255:b=255:a='X'", "-frames:v", "1"}, "png"});
  const auto ramp = LoadPicture(rampPath);
  ASSERT_TRUE(ramp);
  auto fadedAlphas = [&](int percent) {
    engine::Placement placement;
    placement.opacityPercent = percent;
    engine::PlacedPicture placed;
    EXPECT_TRUE(engine::PreparePicture(ramp.get(), placement, 64, 48, &placed));
    std::vector<int> alphas;
    imaging::BitmapData rows;
    if (!placed.bitmap || placed.bitmap->LockBits({0, 0, 256, 1}, imaging::ImageLockModeRead,
                                                  imaging::PixelFormat32bppARGB, &rows) != imaging::Ok)
      return alphas;
    for (int x = 0; x < rows.width; ++x) alphas.push_back(rows.scan0[4 * x + 3]);
    placed.bitmap->UnlockBits(&rows);
    return alphas;
  };
  auto ffmpegAlphas = [&](int percent) {
    char factor[16];
    std::snprintf(factor, sizeof factor, "%.2f", percent / 100.0);
    const std::string rgba = testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", rampPath, "-vf",
                                                 std::string("format=rgba,colorchannelmixer=aa=") + factor, "-f",
                                                 "rawvideo", "-pix_fmt", "rgba", "-"})
                                 .out;
    std::vector<int> alphas;
    for (std::size_t i = 3; i < rgba.size(); i += 4) alphas.push_back(static_cast<unsigned char>(rgba[i]));
    return alphas;
  };

  std::vector<int> levels(256);
  for (int a = 0; a < 256; ++a) levels[a] = a;
  ASSERT_EQ(fadedAlphas(100), levels) << "the picture's own alphas";

  struct Level {
    int alpha, percent, faded;
  };
  // 127.5, 83.82, 126.72, 2.55, 0.6: a cut gives one less.
  for (const Level& l : {Level{255, 50, 128}, Level{254, 33, 84}, Level{128, 99, 127}, Level{255, 1, 3},
                         Level{1, 60, 1}, Level{200, 37, 74}, Level{77, 0, 0}}) {
    const std::vector<int> faded = fadedAlphas(l.percent);
    ASSERT_EQ(faded.size(), 256u);
    EXPECT_EQ(faded[l.alpha], l.faded) << "alpha " << l.alpha << " at " << l.percent << " %";
  }
  for (int percent : {1, 33, 37, 50, 60, 99}) {
    const std::vector<int> faded = fadedAlphas(percent), want = ffmpegAlphas(percent);
    ASSERT_EQ(want.size(), 256u);
    ASSERT_EQ(faded.size(), want.size());
    int wrong = 0;
    std::string first;  // the first few, for the message
    for (std::size_t a = 0; a < want.size(); ++a)
      if (faded[a] != want[a] && ++wrong <= 4)
        first += " " + std::to_string(a) + "->" + std::to_string(faded[a]) + " (ffmpeg " + std::to_string(want[a]) + ")";
    EXPECT_EQ(wrong, 0) << "alpha levels faded to " << percent << " % differ from ffmpeg's, such as" << first;
  }
}

// Two mixes at once in one process, sharing one picture, write exactly the files they write
// one after the other: nothing of one mix leaks into the other.
TEST(MixEngine, MixesAtOnceWriteWhatTheyWriteOneAfterTheOther) {
  const std::string a = MjpegPcmSource(20), b = RawSource(20);
  const auto picture = LoadPicture(SoftPicture());
  ASSERT_TRUE(picture);
  engine::Placement centre;
  centre.anchor = engine::Anchor::Center;
  centre.opacityPercent = 60;
  engine::Placement scaled;
  scaled.anchor = engine::Anchor::BottomRight;
  scaled.pictureWidth = 40;
  struct Job {
    std::string source;
    engine::Placement placement;
    std::string fourcc;
  };
  // H.264 is left out: libx264 (0.164) with its default mb-tree reads heap memory it never
  // wrote, so its key frames depend on what the process's heap held before. Beside other mixes
  // they now and then differ from the solo ones although every picture handed to it is the same
  // (hashed), also with one x264 thread; with MALLOC_PERTURB_ set, or mbtree=0, they never do.
  const std::vector<Job> jobs = {{a, centre, "HFYU"}, {b, scaled, "FMP4"}, {a, scaled, "MJPG"}, {b, {}, ""}};
  TempDir dir;
  std::vector<std::string> alone;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string out = dir.File("alone" + std::to_string(i) + ".avi");
    ASSERT_EQ(Mix(jobs[i].source, picture, out, jobs[i].placement, jobs[i].fourcc).status, engine::MixStatus::Done);
    alone.push_back(testsupport::ReadFile(out));
    ASSERT_GT(alone.back().size(), 64u * 48 * 3);
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    std::vector<engine::MixStatus> status(jobs.size(), engine::MixStatus::Failed);
    for (size_t i = 0; i < jobs.size(); ++i)
      threads.emplace_back([&, i] {
        status[i] = Mix(jobs[i].source, picture, dir.File("together" + std::to_string(i) + ".avi"), jobs[i].placement,
                        jobs[i].fourcc)
                        .status;
      });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", job " << i);
      EXPECT_EQ(status[i], engine::MixStatus::Done);
      EXPECT_TRUE(testsupport::ReadFile(dir.File("together" + std::to_string(i) + ".avi")) == alone[i]);
    }
  }
}

int FramesIn(const std::string& path) {
  return std::atoi(testsupport::ProbeStream(path, "v:0", "nb_read_frames").substr(15).c_str());
}

// A stop ends the mix at a frame boundary: every frame announced is in the file, complete, and
// the outcome says Stopped with the count; after a stop in the video no audio is copied.
TEST(MixEngine, AStopEndsAtAFrameBoundaryWithAStoppedOutcome) {
  const std::string source = MjpegPcmSource(30);
  const auto picture = LoadPicture(SoftPicture());
  TempDir dir;
  for (const char* fourcc : {"", "H264"}) {
    SCOPED_TRACE(fourcc);
    std::atomic<std::uint8_t> running{1};
    Recorder recorder;
    recorder.running = &running;
    recorder.stopAtFrame = 6;
    engine::MixRequest request;
    request.sourcePath = source;
    request.outputPath = dir.File("stopped.avi");
    request.picture = picture;
    request.compression = Options(fourcc);
    request.running = &running;
    const engine::MixOutcome outcome = engine::RunMix(request, recorder);
    EXPECT_EQ(outcome.status, engine::MixStatus::Stopped);
    EXPECT_EQ(outcome.framesWritten, 6);
    EXPECT_EQ(outcome.framesTotal, 30);
    EXPECT_EQ(recorder.frames, 6);
    EXPECT_FALSE(outcome.audioCopied);
    EXPECT_EQ(recorder.chunks, 0);
    EXPECT_EQ(FramesIn(request.outputPath), 6);
  }

  // A stop from another thread, at whatever moment: the file holds exactly the frames counted.
  for (int delayMs : {0, 5, 20}) {
    std::atomic<std::uint8_t> running{1};
    Recorder recorder;
    engine::MixRequest request;
    request.sourcePath = source;
    request.outputPath = dir.File("stopped-later.avi");
    request.picture = picture;
    request.compression = Options("MJPG");
    request.running = &running;
    engine::MixOutcome outcome;
    std::thread mixer([&] { outcome = engine::RunMix(request, recorder); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    running = 0;
    mixer.join();
    if (outcome.status == engine::MixStatus::Done) continue;  // the mix was quicker than the stop
    EXPECT_EQ(outcome.status, engine::MixStatus::Stopped);
    EXPECT_EQ(FramesIn(request.outputPath), outcome.framesWritten);
  }
}

TEST(MixEngine, FailuresAreTypedWithTheirReason) {
  TempDir dir;
  Recorder recorder;
  engine::MixRequest request;
  request.sourcePath = dir.File("missing.avi");
  request.outputPath = dir.File("out.avi");
  request.compression = Options("");
  engine::MixOutcome outcome = engine::RunMix(request, recorder);
  EXPECT_EQ(outcome.status, engine::MixStatus::Failed);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), engine::MIX_E_SOURCE_OPEN);
  EXPECT_EQ(outcome.error->message(), "no such file or directory");
  EXPECT_FALSE(outcome.framesBegan);

  // Without compression in the request the observer is asked; its "no" ends the mix, and no
  // notice tells it a second time.
  request.sourcePath = RawSource(3);
  request.compression.reset();
  outcome = engine::RunMix(request, recorder);
  EXPECT_EQ(outcome.status, engine::MixStatus::Failed);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), engine::MIX_E_CANCELLED);
  EXPECT_TRUE(recorder.Notices().empty());
  EXPECT_FALSE(std::filesystem::exists(request.outputPath)) << "the output is not touched before the choice";
}

// A video stream that starts past sample 2^31 (its dwStart): its frames were numbered in 32
// bits and wrapped, so that every one failed to decode (or the overflow stopped the sanitizer
// build). Found by the mix fuzzer.
TEST(MixEngine, AStreamThatStartsPastTwoToTheThirtyFirstKeepsItsFrames) {
  TempDir dir;
  const std::string source = dir.File("late_start.avi");
  const long start = 0x80000001L;
  std::vector<std::string> frames;
  for (int f = 0; f < 3; ++f) frames.emplace_back(24, static_cast<char>(40 + 70 * f));
  testsupport::AviStream lateVideo = testsupport::RawVideoStream(4, 2, 25, frames);
  lateVideo.header.dwStart = static_cast<std::uint32_t>(start);
  testsupport::WriteAvi(source, {lateVideo});
  const engine::MixOutcome outcome = Mix(source, nullptr, dir.File("out.avi"), engine::Placement());
  EXPECT_EQ(outcome.status, engine::MixStatus::Done);
  EXPECT_EQ(outcome.framesTotal, 3);
  EXPECT_EQ(outcome.framesWritten, 3);
  EXPECT_EQ(outcome.warnings, 0);
  avi::FileHandle file;
  ASSERT_EQ(avi::FileOpen(&file, dir.File("out.avi"), avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK);
  avi::StreamHandle video;
  ASSERT_EQ(file.GetStream(&video, avi::streamtypeVIDEO, 0), avi::AVIERR_OK);
  ASSERT_EQ(video->Start(), start);
  ASSERT_EQ(video->Length(), 3);
  for (long f = 0; f < 3; ++f) {
    std::string frame(24, '\0');
    ASSERT_EQ(video->Read(start + f, 1, frame.data(), 24, nullptr, nullptr), avi::AVIERR_OK);
    EXPECT_EQ(frame, frames[static_cast<std::size_t>(f)]) << "frame " << f;
  }
}

// An AVI source cut off while it is mixed (a copy still being written, a disk pulled): the file
// ends where its frames still were when it was opened, so that its index promises more. The
// video ends at the first frame past the end, told once (not a warning a frame and the last
// frame repeated to the index's end), and the audio, which the copy reads from the file as it is
// now, is told as cut short where it ends.
TEST(MixEngine, ASourceCutOffWhileItIsMixedIsToldOnceAndItsAudiosEndToo) {
  struct Cutter : Recorder {
    std::string path;
    long long size = 0;
    void OnFrame(long n, long total) override {
      Recorder::OnFrame(n, total);
      if (n == 10) {
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
      }
    }
  };
  TempDir dir;
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"Motion JPEG", MjpegPcmSource(100)},
      {"uncompressed", testsupport::MakeClip({{"testsrc2=size=64x48:rate=25", "sine=frequency=330:sample_rate=22050"},
                                              {"-frames:v", "100", "-t", "4", "-c:v", "rawvideo", "-pix_fmt", "bgr24",
                                               "-c:a", "pcm_s16le"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.File("being_cut.avi");
    testsupport::WriteFile(source, testsupport::ReadFile(c.source));
    Cutter cutter;
    cutter.path = source;
    cutter.size = testsupport::FileSize(source) / 2;
    engine::MixRequest request;
    request.sourcePath = source;
    request.outputPath = dir.File("from_cut.avi");
    request.compression = Options("MJPG");
    const engine::MixOutcome outcome = engine::RunMix(request, cutter);
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_GT(outcome.framesWritten, 10);
    EXPECT_LT(outcome.framesWritten, 100);
    EXPECT_EQ(FramesIn(request.outputPath), outcome.framesWritten) << "no frame repeated for those past the end";
    EXPECT_TRUE(outcome.audioBegan);
    EXPECT_TRUE(outcome.audioCut);
    EXPECT_FALSE(outcome.audioCopied);
    const std::vector<Recorder::Notice> notices = cutter.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].error.code(), engine::MIX_W_SOURCE_CUT);
    EXPECT_EQ(notices[0].error.cause(), avi::AVIERR_CUTOFF);
    EXPECT_EQ(notices[0].error.message().rfind("the source ends at frame " + std::to_string(outcome.framesWritten) +
                                                   " of 100 (the file is cut off",
                                               0),
              0u)
        << notices[0].error;
    EXPECT_EQ(notices[1].error.code(), engine::MIX_W_AUDIO_READ);
    EXPECT_EQ(notices[1].error.message(),
              "the audio is cut short after " + std::to_string(outcome.audioChunks) + " chunks: the file is cut off");
    EXPECT_EQ(outcome.warnings, 2);
  }
}

}  // namespace

namespace {

// The other containers, through the same mix: the frames, in their order and at their times, and
// the audio packets byte for byte, as FFmpeg reads them back; a codec the container cannot hold
// refused before anything is written.
TEST(MixEngine, MixesIntoTheOtherContainers) {
  TempDir dir;
  const std::string raw = RawSource(10);
  // 10 frames (0.4 s) and a second of sound: the audio after the last frame comes last.
  const std::string withAudio =
      testsupport::MakeClip({{"testsrc2=size=64x48:rate=25:duration=0.4", "sine=frequency=330:sample_rate=22050:duration=1"},
                             {"-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le"}});
  const std::string rawPictures = testsupport::DecodeBgr24Pictures(raw);
  const struct {
    const char* name;
    media::Container container;
    const char* fourcc;
    bool audio;  // the source with PCM audio
  } cases[] = {
      {"mkv", media::Container::Mkv, "FFV1", false},
      {"mkv", media::Container::Mkv, "FFV1", true},
      {"mov", media::Container::Mov, "MJPG", true},
      {"mp4", media::Container::Mp4, "H264", false},
      {"webm", media::Container::WebM, "VP90", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.fourcc + (c.audio ? " with audio" : ""));
    const std::string source = c.audio ? withAudio : raw;
    const std::string output = dir.File(std::string("out_") + c.fourcc + (c.audio ? "_a." : ".") + c.name);
    engine::MixRequest request;
    request.sourcePath = source;
    request.outputPath = output;
    request.compression = Options(c.fourcc);
    request.container = c.container;
    Recorder recorder;
    const engine::MixOutcome outcome = engine::RunMix(request, recorder);
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_EQ(outcome.framesWritten, 10);
    EXPECT_EQ(outcome.framesRepeated + outcome.framesDropped, 0);
    EXPECT_EQ(testsupport::ProbeStream(output, "v:0", "nb_read_frames"), "nb_read_frames=10\n");
    if (std::string(c.fourcc) == "FFV1" && !c.audio) {  // lossless: the source's pictures, in order
      EXPECT_TRUE(testsupport::DecodeBgr24Pictures(output) == rawPictures);
    }
    if (c.audio) {
      EXPECT_TRUE(outcome.audioCopied);
      EXPECT_GT(outcome.audioChunks, 0);
      const std::string audio = testsupport::AudioBytes(source);
      ASSERT_FALSE(audio.empty());
      EXPECT_TRUE(testsupport::AudioBytes(output) == audio) << "the audio packets, byte for byte";
    }
  }

  // Opus whose header is missing (a Matroska track without its CodecPrivate): MP4 makes its
  // description of the sound from that header, and failed to complete the file after writing it
  // all (leaking the library's buffer of it).
  std::string opus = testsupport::ReadFile(testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25:duration=0.2", "sine=frequency=330:sample_rate=48000:duration=0.2"},
       {"-c:v", "mjpeg", "-c:a", "libopus"},
       "mkv"}));
  const std::size_t head = opus.find(std::string("\x63\xa2\x93OpusHead", 11));
  ASSERT_NE(head, std::string::npos);
  opus.replace(head, 22, std::string("\xec\x94", 2) + std::string(20, '\0'));  // a Void element in its place
  const std::string headless = dir.File("headless_opus.mkv");
  testsupport::WriteFile(headless, opus);
  // MP4 holds no PCM, WebM no Motion JPEG: refused, with the containers that do, before any
  // output is made.
  const struct {
    const char* name;
    media::Container container;
    const char* fourcc;
    std::string source;
  } refused[] = {
      {"refused.mp4", media::Container::Mp4, "H264", withAudio},
      {"refused.webm", media::Container::WebM, "MJPG", raw},
      {"headless_opus.mp4", media::Container::Mp4, "H264", headless},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    engine::MixRequest request;
    request.sourcePath = c.source;
    request.outputPath = dir.File(c.name);
    request.compression = Options(c.fourcc);
    request.container = c.container;
    Recorder recorder;
    const engine::MixOutcome outcome = engine::RunMix(request, recorder);
    EXPECT_EQ(outcome.status, engine::MixStatus::Failed);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->code(), engine::MIX_E_CONTAINER) << *outcome.error;
    EXPECT_NE(outcome.error->message().find(std::string(media::DisplayName(c.container)) + " cannot hold"),
              std::string::npos)
        << *outcome.error;
    EXPECT_NE(outcome.error->message().find(" can)"), std::string::npos) << *outcome.error;
    EXPECT_FALSE(outcome.framesBegan);
    EXPECT_FALSE(std::filesystem::exists(dir.File(c.name)));
  }
}

// Another file put where the source was while the mix runs (a name taken over in a shared
// folder, a copy replaced): the mix reads on through the file it opened, the audio it copies
// after the video included, and never opens the name again.
TEST(MixEngine, TheSourceIsReadThroughTheFileOpenedWhenTheMixBegan) {
  TempDir dir;
  const auto clip = [](const char* tone, const char* extension) {
    return testsupport::MakeClip({{"testsrc2=size=64x48:rate=25:duration=0.4", tone},
                                  {"-t", "0.4", "-c:v", "mjpeg", "-c:a", "pcm_s16le"},
                                  extension});
  };
  const char* const tone = "sine=frequency=330:sample_rate=22050";
  const char* const otherTone = "sine=frequency=880:sample_rate=22050";
  const struct {
    const char* extension;
    std::string source, other;
  } cases[] = {
      {"avi", clip(tone, "avi"), clip(otherTone, "avi")},
      {"mkv", clip(tone, "mkv"), clip(otherTone, "mkv")},
  };
  struct Replacer : Recorder {
    std::string path, moved, other;
    void OnFrame(long n, long total) override {
      Recorder::OnFrame(n, total);
      if (n != 3) return;
      ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
      testsupport::WriteFile(path, testsupport::ReadFile(other));
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string audio = testsupport::AudioBytes(c.source);
    ASSERT_FALSE(audio.empty());
    ASSERT_NE(audio, testsupport::AudioBytes(c.other));
    Replacer replacer;
    replacer.path = dir.File(std::string("source.") + c.extension);
    replacer.moved = replacer.path + ".moved";
    replacer.other = c.other;
    testsupport::WriteFile(replacer.path, testsupport::ReadFile(c.source));
    engine::MixRequest request;
    request.sourcePath = replacer.path;
    request.outputPath = dir.File(std::string("from_") + c.extension + ".avi");
    request.compression = Options("MJPG");
    const engine::MixOutcome outcome = engine::RunMix(request, replacer);
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_EQ(outcome.framesWritten, 10);
    EXPECT_TRUE(outcome.audioCopied);
    EXPECT_TRUE(testsupport::AudioBytes(request.outputPath) == audio) << "the first file's audio";
  }
}

// The output's name taken by another file before the output is complete: an MP4 is finished
// (its index moved before its data, which means reading the file back) through the file it was
// made as, whole, and the other file is left as it is.
TEST(MixEngine, AContainerOutputIsWrittenAndReadBackThroughTheFileItWasMadeAs) {
  TempDir dir;
  struct Replacer : Recorder {
    std::string path, moved;
    void OnFrame(long n, long total) override {
      Recorder::OnFrame(n, total);
      if (n != 5) return;
      ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
      testsupport::WriteFile(path, "another file");
    }
  };
  Replacer replacer;
  replacer.path = dir.File("out.mp4");
  replacer.moved = dir.File("out.moved.mp4");
  engine::MixRequest request;
  request.sourcePath = RawSource(10);
  request.outputPath = replacer.path;
  request.compression = Options("H264");
  request.container = media::Container::Mp4;
  const engine::MixOutcome outcome = engine::RunMix(request, replacer);
  ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
  EXPECT_EQ(testsupport::ReadFile(replacer.path), "another file");
  EXPECT_EQ(testsupport::ProbeStream(replacer.moved, "v:0", "nb_read_frames"), "nb_read_frames=10\n");
  EXPECT_EQ(testsupport::DecodeBgr24Pictures(replacer.moved).size(), 10u * 64 * 48 * 3);
}

// A source whose frames come at their own times (a gap of three frame times after the third),
// into AVI's constant rate: the frame before a gap fills it, counted and told as a note.
TEST(MixEngine, FramesAtTheirOwnTimesFillTheAviOutputsConstantRate) {
  TempDir dir;
  const std::string source = testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25:duration=0.4"},
       {"-vf", "select='not(between(n,3,5))',setpts='N/25/TB+gt(N,2)*3/25/TB'", "-fps_mode", "vfr", "-c:v", "ffv1"},
       "mkv"});
  ASSERT_EQ(testsupport::ProbeStream(source, "v:0", "nb_read_frames"), "nb_read_frames=7\n");
  const std::string output = dir.File("constant.avi");
  engine::MixRequest request;
  request.sourcePath = source;
  request.outputPath = output;
  request.compression = Options("");
  Recorder recorder;
  const engine::MixOutcome outcome = engine::RunMix(request, recorder);
  ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
  EXPECT_EQ(outcome.framesRepeated, 3);
  EXPECT_EQ(outcome.framesDropped, 0);
  EXPECT_EQ(testsupport::ProbeStream(output, "v:0", "nb_read_frames"), "nb_read_frames=10\n");
  // Slots 3 to 5 show the third frame again; the rest are the source's frames in order.
  const std::string in = testsupport::DecodeBgr24Pictures(source), out = testsupport::DecodeBgr24Pictures(output);
  const std::size_t frame = 64 * 48 * 3;
  ASSERT_EQ(in.size(), 7 * frame);
  ASSERT_EQ(out.size(), 10 * frame);
  const int shown[10] = {0, 1, 2, 2, 2, 2, 3, 4, 5, 6};
  for (int slot = 0; slot < 10; ++slot)
    EXPECT_TRUE(out.compare(slot * frame, frame, in, shown[slot] * frame, frame) == 0) << "slot " << slot;
  bool told = false;
  for (const Recorder::Notice& notice : recorder.Notices()) {
    if (notice.error.code() != engine::MIX_N_CONSTANT_RATE) continue;
    told = true;
    EXPECT_EQ(notice.kind, engine::NoticeKind::Note);
    EXPECT_NE(notice.error.message().find("3 were repeated and 0 left out"), std::string::npos) << notice.error;
  }
  EXPECT_TRUE(told);
}

// Which of the source's audio streams the output gets (kelvane-mix --audio): the first, every one
// in order, or none (and then no note that the source has none).
TEST(MixEngine, TheAudioChoiceTakesTheFirstEveryOrNoStream) {
  TempDir dir;
  const std::string source = testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25", "sine=frequency=330:sample_rate=22050", "sine=frequency=660:sample_rate=8000"},
       {"-map", "0", "-map", "1", "-map", "2", "-frames:v", "10", "-t", "0.4", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}});
  const auto audioStream = [](const std::string& path, int n) {
    TempDir scratch;
    testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:a:" + std::to_string(n),
                        "-c", "copy", "-f", "data", scratch.File("audio.bin")});
    return testsupport::ReadFile(scratch.File("audio.bin"));
  };
  const auto audioStreams = [](const std::string& path) {
    const std::string listed = testsupport::RunOk({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                                   "stream=index", "-of", "csv=p=0", path})
                                   .out;
    return static_cast<int>(std::count(listed.begin(), listed.end(), '\n'));
  };
  ASSERT_EQ(audioStreams(source), 2);
  const std::string first = audioStream(source, 0), second = audioStream(source, 1);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_NE(first, second);
  const struct {
    const char* name;
    engine::MixRequest::Audio audio;
    std::vector<std::string> streams;
  } cases[] = {
      {"first", engine::MixRequest::Audio::First, {first}},
      {"all", engine::MixRequest::Audio::All, {first, second}},
      {"none", engine::MixRequest::Audio::None, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::MixRequest request;
    request.sourcePath = source;
    request.outputPath = dir.File(std::string(c.name) + ".avi");
    request.compression = Options("");
    request.audio = c.audio;
    Recorder recorder;
    const engine::MixOutcome outcome = engine::RunMix(request, recorder);
    ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
    EXPECT_EQ(outcome.audioCopied, !c.streams.empty());
    EXPECT_EQ(recorder.chunks, outcome.audioChunks) << "the chunks told run on from one stream to the next";
    EXPECT_TRUE(recorder.Notices().empty());
    ASSERT_EQ(audioStreams(request.outputPath), static_cast<int>(c.streams.size()));
    for (std::size_t n = 0; n < c.streams.size(); ++n)
      EXPECT_TRUE(audioStream(request.outputPath, static_cast<int>(n)) == c.streams[n]) << "audio stream " << n;
  }
}

// A source without audio is told as such whichever audio the request copies, every audio stream
// as the first (the other containers' said nothing for "all"), into AVI and the other containers.
TEST(MixEngine, ASourceWithoutAudioIsToldSoForEveryAudioChoice) {
  TempDir dir;
  const std::string mkv = testsupport::MakeClip({{"testsrc2=size=64x48:rate=25:duration=0.2"}, {"-c:v", "ffv1"}, "mkv"});
  for (const std::string& source : {RawSource(5), mkv}) {
    for (const media::Container container : {media::Container::Avi, media::Container::Mkv}) {
      for (const engine::MixRequest::Audio audio : {engine::MixRequest::Audio::First, engine::MixRequest::Audio::All}) {
        SCOPED_TRACE(testing::Message() << source << " into " << media::DisplayName(container)
                                        << (audio == engine::MixRequest::Audio::All ? ", all" : ", first"));
        engine::MixRequest request;
        request.sourcePath = source;
        request.outputPath = dir.File(std::string("silent.") + media::FormatName(container));
        request.compression = Options("FFV1");
        request.container = container;
        request.audio = audio;
        Recorder recorder;
        const engine::MixOutcome outcome = engine::RunMix(request, recorder);
        ASSERT_EQ(outcome.status, engine::MixStatus::Done) << (outcome.error ? outcome.error->message() : "");
        const std::vector<Recorder::Notice> notices = recorder.Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].error.code(), engine::MIX_N_NO_AUDIO) << notices[0].error;
        EXPECT_FALSE(outcome.audioCopied);
      }
    }
  }
}

}  // namespace
