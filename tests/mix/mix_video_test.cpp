#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "mix/mix_job.h"
#include "mix/mix_video.h"
#include "mix/status_line.h"
#include "mix_support.h"
#include "overlay/overlay_image.h"
#include "preview/source_video.h"
#include "platform/avi/avi_file.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace mixtest;
using testsupport::MaxDifference;
using testsupport::MeanDifference;
using testsupport::TempDir;

// What ffmpeg makes of the same source and picture: the straight-alpha blend in RGB at (0, 0).
std::string Reference(const std::string& source, const std::string& picture) {
  // Without a picture the overlay filter has no second input, so the plain decoded source is the
  // reference.
  if (picture.empty()) return testsupport::DecodeBgr24(source);
  return testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", source, "-i", picture,
                             "-filter_complex", "[0:v][1:v]overlay=0:0:format=rgb", "-f", "rawvideo", "-pix_fmt",
                             "bgr24", "-"})
      .out;
}

// Turns ffprobe's "key=value" lines into a map, split at the first '='. Lines without one are
// skipped, and a key that was not printed reads as an empty string through operator[].
std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream) {
  std::map<std::string, std::string> values;
  std::string out =
      testsupport::ProbeStream(path, stream, "codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames,nb_read_frames");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// ffprobe prints one line per stream with its type, so counting the places where `type` occurs
// counts the streams: "video\naudio\n" holds "audio" once.
int StreamCount(const std::string& path, const std::string& type) {
  std::string out = testsupport::RunOk({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                                        "csv=p=0", path})
                        .out;
  int n = 0;
  for (size_t at = out.find(type); at != std::string::npos; at = out.find(type, at + 1)) ++n;
  return n;
}

using MixVideoTest = WindowMixTest;

// `lossless` chooses the comparison: a limit on every single value, or only on the average
// difference.
struct MixCase {
  const char* name;
  std::string source;
  std::string picture;
  std::string compressor;  // FourCC, "" uncompressed
  bool lossless;
};

// Levels by which lossless outputs may differ from the reference: 1 for the blend's rounding,
// 2 where a JPEG picture is decoded by two different JPEG decoders.
int Allowance(const MixCase& c) { return c.picture.size() > 4 && c.picture.substr(c.picture.size() - 4) == ".jpg" ? 2 : 1; }

// Mixes four source codecs and four audio formats with uncompressed, lossless and lossy outputs,
// with and without a picture, so that each decoder and encoder path meets the blend.
TEST_F(MixVideoTest, WholeMixesKeepRateFramesAudioAndBlendThePicture) {
  const std::string mjpegPcm = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  const std::string mpeg4Mp3 = Source("64x48", 10, {"-c:v", "mpeg4", "-q:v", "4"}, {"-c:a", "libmp3lame", "-b:a", "32k"});
  const std::string h264Adpcm = Source("64x48", 10, {"-c:v", "libx264", "-preset", "ultrafast"}, {"-c:a", "adpcm_ms"});
  const std::string rawPcm = Source("64x48", 10, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, {"-c:a", "pcm_u8"});
  const std::vector<MixCase> cases = {
      {"mjpeg source, uncompressed, soft PNG", mjpegPcm, SoftPng(), "", true},
      {"mpeg4 source, HuffYUV, palette PNG", mpeg4Mp3, PalettePng(), "HFYU", true},
      {"h264 source, uncompressed, JPEG", h264Adpcm, Jpeg(), "", true},
      {"raw source, HuffYUV, no picture", rawPcm, "", "HFYU", true},
      {"raw source, MJPEG, soft PNG", rawPcm, SoftPng(), "MJPG", false},
      {"mjpeg source, MPEG-4, palette PNG", mjpegPcm, PalettePng(), "FMP4", false},
      {"h264 source, HuffYUV, soft PNG", h264Adpcm, SoftPng(), "HFYU", true},
      {"mpeg4 source, MJPEG, JPEG", mpeg4Mp3, Jpeg(), "MJPG", false},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case. Without these two calls a case would inherit the
    // overlay of the case before and its message boxes.
    ResetRecords();
    dialogs.ClearCalls();
    // The distance from the first element is the case's index, so the files are out-0.avi,
    // out-1.avi and so on, and no case overwrites another's output.
    const std::string output = dir.File(std::string("out-") + std::to_string(&c - cases.data()) + ".avi");
    RunMix(dialogs, c.source, c.picture, output, Options(c.compressor));
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    // The times differ from run to run, so only the wording and the presence of digits are
    // checked.
    std::regex timing(R"(Time taken: Video=\d+ms, Audio=\d+ms, Total=\d+ms\n)");
    EXPECT_TRUE(std::regex_match(StatusLine::FinalText(), timing)) << StatusLine::FinalText();

    auto video = Probe(output, "v:0");
    auto source = Probe(c.source, "v:0");
    EXPECT_EQ(StreamCount(output, "video"), 1);
    EXPECT_EQ(video["r_frame_rate"], source["r_frame_rate"]);
    // Every sample of the source, dropped frames included (they repeat the picture before them).
    EXPECT_EQ(video["nb_read_frames"], source["nb_frames"]);
    EXPECT_EQ(video["width"], "64");
    EXPECT_EQ(StreamCount(output, "audio"), 1);
    // The audio has to match the source's byte for byte, for MP3 and ADPCM as much as for PCM.
    EXPECT_EQ(testsupport::AudioBytes(output), testsupport::AudioBytes(c.source));

    const std::string got = testsupport::DecodeBgr24(output);
    const std::string want = Reference(c.source, c.picture);
    // A lossy codec may be far off at single pixels near sharp edges, so there only the mean is
    // limited. A lossless one has no such excuse, and its worst value counts.
    if (c.lossless) {
      EXPECT_LE(MaxDifference(got, want), Allowance(c));
    } else {
      EXPECT_LT(MeanDifference(got, want), 6.0);
    }
  }
}

// With alpha 0 everywhere there is nothing to round, so the outputs must be equal, without the
// allowance the other lossless mixes get.
TEST_F(MixVideoTest, ATransparentPictureLeavesALosslessOutputEqualToTheSource) {
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  RunMix(dialogs, source, TransparentPng(), dir.File("clear.avi"), Options("HFYU"));
  EXPECT_EQ(testsupport::DecodeBgr24(dir.File("clear.avi")), testsupport::DecodeBgr24(source));
}

TEST_F(MixVideoTest, StatusTextsCountFramesThenChunksThenTheTiming) {
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  StatusTexts status;
  RunMix(dialogs, source, SoftPng(), dir.File("status.avi"), Options(""));
  const auto texts = status.All();
  // Ten frame texts and at least one chunk. The number of chunks is left open.
  ASSERT_GE(texts.size(), 11u);
  EXPECT_EQ(texts[0], "Processing frame 1\\10");
  EXPECT_EQ(texts[9], "Processing frame 10\\10");
  EXPECT_EQ(texts[10], "Audio chunk 1");
  // Frames fill indexes 0 to 9, so index 10 is chunk 1, index 11 chunk 2, and every text up to the
  // last must continue that count.
  for (size_t i = 10; i < texts.size(); ++i) EXPECT_EQ(texts[i], "Audio chunk " + std::to_string(i - 9));
}

TEST_F(MixVideoTest, SourcesWithoutAudioOrWithTwoAudioStreams) {
  // Missing audio is reported but does not end the mix: the output still gets all 5 frames and the
  // timing text.
  const std::string silent = Source("64x48", 5, {"-c:v", "mjpeg"}, {});
  RunMix(dialogs, silent, "", dir.File("silent.avi"), Options(""));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot get AVI audio stream for " + silent});
  EXPECT_EQ(StreamCount(dir.File("silent.avi"), "audio"), 0);
  EXPECT_EQ(Probe(dir.File("silent.avi"), "v:0")["nb_read_frames"], "5");
  EXPECT_FALSE(StatusLine::FinalText().empty());  // the mix still ran to its end

  dialogs.ClearCalls();
  // The two tones differ in pitch and sample rate, so the audio bytes tell which stream was taken.
  const std::string two = testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25", "sine=frequency=300:sample_rate=8000", "sine=frequency=900:sample_rate=16000"},
       {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-frames:v", "5", "-t", "0.2", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}});
  RunMix(dialogs, two, "", dir.File("two.avi"), Options(""));
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(StreamCount(dir.File("two.avi"), "audio"), 1);
  EXPECT_EQ(testsupport::AudioBytes(dir.File("two.avi")), testsupport::AudioBytes(two));  // the first one
}

// A note's box stands only once the mix has ended: the output then is what it will be, its sound
// included, and no longer held by the program (a user who opens it meanwhile sees it finished).
TEST_F(MixVideoTest, ANoteIsShownOnlyOnceTheOutputIsComplete) {
  // Frames at their own times: five at 25 fps, then a gap of 0.4 s, then five more; and sound.
  const std::string gap = testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25", "sine=frequency=330:sample_rate=22050"},
       {"-vf", "setpts=N/25/TB+gte(N\\,5)*0.4/TB", "-frames:v", "10", "-t", "1", "-fps_mode", "passthrough", "-c:v",
        "mjpeg", "-c:a", "pcm_s16le"},
       "mkv"});
  const std::string silent = Source("64x48", 5, {"-c:v", "mjpeg"}, {});
  struct Case {
    std::string source;
    std::string note;  // the start of the box's text
    int audioStreams;  // in the output
  };
  for (const Case& c : {Case{gap, "Has frames at their own times", 1},
                        Case{silent, "Cannot get AVI audio stream for " + silent, 0}}) {
    SCOPED_TRACE(c.source);
    ResetRecords();
    dialogs.ClearCalls();
    const std::string output = dir.File("noted.avi");
    int audioAtNote = -1;
    bool heldAtNote = true;
    dialogs.OnCall([&](const ui::ScriptedDialogs::Call& call) {
      if (call.kind != ui::ScriptedDialogs::Kind::MessageBox) return;
      audioAtNote = StreamCount(output, "audio");
      heldAtNote = false;
      for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) == output) heldAtNote = true;
      }
    });
    RunMix(dialogs, c.source, "", output, Options(""));
    dialogs.OnCall(nullptr);
    const std::vector<std::string> shown = Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(c.note, 0), 0u) << shown[0];
    EXPECT_EQ(audioAtNote, c.audioStreams) << "the output's sound when the note was shown";
    EXPECT_FALSE(heldAtNote) << "the output was still open when the note was shown";
    EXPECT_EQ(StreamCount(output, "audio"), c.audioStreams);
    EXPECT_FALSE(StatusLine::FinalText().empty());  // the mix ran to its end
  }
}

// A stop takes effect at the next frame boundary: every frame before it is in the file, also
// the ones a compressor was still working on (its own thread) or held back (x264's look-ahead).
TEST_F(MixVideoTest, StopDuringTheVideoKeepsTheFramesAndSkipsTheAudio) {
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  const size_t frameBytes = 64 * 48 * 3;
  // One frame of BGR24 is 64 * 48 * 3 = 9216 bytes, so the first four frames of the reference are
  // its first 36864 bytes.
  const std::string reference = Reference(source, SoftPng()).substr(0, 4 * frameBytes);
  for (const char* compressor : {"", "HFYU", "MJPG", "H264"}) {
    SCOPED_TRACE(compressor);
    ResetRecords();
    dialogs.ClearCalls();
    StatusTexts status;
    // Takes the place of the observer StatusTexts installed and writes to the same list, adding
    // the stop. Clearing the flag while frame 4 is announced lets that frame finish; the flag is
    // seen before the next one.
    ui::SetWindowTextObserver([&](ui::Window*, const std::string& text) {
      status.texts.push_back(text);
      if (text == "Processing frame 4\\10") MixJob::running = 0;  // Stop, seen before frame 5
    });
    const std::string output = dir.File(std::string("stopped-") + compressor + ".avi");
    RunMix(dialogs, source, SoftPng(), output, Options(compressor));
    // The lambda refers to `status`, which ends with this pass of the loop.
    ui::SetWindowTextObserver(nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(status.texts.back(), "Processing frame 4\\10");  // frame 4 was still written in full
    // Counts what can be read back from the file, so a frame still inside the compressor at the
    // stop would be missed here.
    EXPECT_EQ(Probe(output, "v:0")["nb_read_frames"], "4");
    EXPECT_EQ(StreamCount(output, "audio"), 0);
    EXPECT_TRUE(std::regex_match(StatusLine::FinalText(), std::regex(R"(Time taken: Video=\d+ms, Audio=\d+ms, Total=\d+ms\n)")));
    // The length has to match as well as the pixels: the decoded output is held against exactly
    // four reference frames.
    const std::string got = testsupport::DecodeBgr24(output);
    if (std::string(compressor) == "" || std::string(compressor) == "HFYU")
      EXPECT_LE(MaxDifference(got, reference), 1);
    else
      EXPECT_LT(MeanDifference(got, reference), 6.0);
  }
}

TEST_F(MixVideoTest, StopDuringTheAudioKeepsTheChunksSoFar) {
  // 50 frames give two seconds of audio, enough that chunk 3 is not the last one.
  const std::string source = Source("32x24", 50, {"-c:v", "mjpeg"}, {"-c:a", "pcm_s16le"});
  StatusTexts status;
  ui::SetWindowTextObserver([&](ui::Window*, const std::string& text) {
    status.texts.push_back(text);
    if (text == "Audio chunk 3") MixJob::running = 0;
  });
  RunMix(dialogs, source, "", dir.File("half.avi"), Options(""));
  EXPECT_EQ(status.texts.back(), "Audio chunk 3");
  EXPECT_EQ(StreamCount(dir.File("half.avi"), "audio"), 1);
  const std::string all = testsupport::AudioBytes(source);
  const std::string kept = testsupport::AudioBytes(dir.File("half.avi"));
  // How much a chunk holds is not fixed here. What was kept must be more than nothing, less than
  // the whole, and an unbroken beginning of the source's audio.
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), all.size());
  EXPECT_EQ(kept, all.substr(0, kept.size()));
}

TEST_F(MixVideoTest, FailuresBeforeTheFramesSayWhatWentWrong) {
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});

  // Cancel in the compression dialog: the output is not touched before the compressor is
  // chosen, so an earlier file at the output path stays as it was and a new name stays free;
  // the timing text is what it was.
  StatusLine::SetFinalText("earlier");
  testsupport::WriteFile(dir.File("old.avi"), "an earlier file");
  RunMix(dialogs, source, "", dir.File("old.avi"), std::nullopt);
  EXPECT_EQ(Messages(), std::vector<std::string>{"AVISaveOptions failed"});
  EXPECT_EQ(StatusLine::FinalText(), "earlier");
  EXPECT_EQ(testsupport::ReadFile(dir.File("old.avi")), "an earlier file");
  dialogs.ClearCalls();
  RunMix(dialogs, source, "", dir.File("new.avi"), std::nullopt);
  EXPECT_EQ(Messages(), std::vector<std::string>{"AVISaveOptions failed"});
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.avi")));

  // Outputs that cannot be made: refused with the reason, before the compression dialog is
  // shown; the source as output stays intact.
  const std::string copy = dir.File("source.avi");
  testsupport::WriteFile(copy, testsupport::ReadFile(source));
  struct Unmade {
    std::string output;
    std::string reason;
  };
  for (const Unmade& c : {Unmade{copy, "the output is a file this mix reads (the source or the picture)"},
                          Unmade{dir.File("no/such/folder/out.avi"),
                                 "cannot make a new file in " + dir.File("no/such/folder") + ": no such file or directory"}}) {
    SCOPED_TRACE(c.output);
    dialogs.ClearCalls();
    RunMix(dialogs, copy, "", c.output, Options(""));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to create " + c.output + "\nError is: " + c.reason});
    for (const auto& call : dialogs.Calls()) EXPECT_NE(call.kind, ui::ScriptedDialogs::Kind::SaveOptions);
    EXPECT_EQ(testsupport::ReadFile(copy), testsupport::ReadFile(source));
  }

  // A source without video.
  dialogs.ClearCalls();
  const std::string audioOnly = testsupport::AudioOnlyAvi();
  RunMix(dialogs, audioOnly, "", dir.File("never.avi"), Options(""));
  std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Cannot get AVI video stream for " + audioOnly);
  EXPECT_FALSE(std::filesystem::exists(dir.File("never.avi")));  // the output path is not touched

  // A source that is gone by the time of the mix.
  dialogs.ClearCalls();
  SourceVideo::Instance().Load(copy.c_str());
  std::filesystem::remove(copy);
  MixJob::running = 1;
  MixVideo(dir.File("gone.avi"), overlay::OverlayImage::Instance(), nullptr);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to open " + copy});
}

// 30 and 22 both leave a remainder of 2 when divided by 4, so the encoder refuses the frame size
// and the mix has to report it.
TEST_F(MixVideoTest, ARefusedInputFormatIsDescribed) {
  // MS Video 1 takes only pictures whose sides are multiples of 4.
  const std::string odd = Source("30x22", 3, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, {});
  RunMix(dialogs, odd, "", dir.File("odd.avi"), Options("MSVC"));
  std::vector<std::string> messages = Messages();
  // Just one message, although this source has no audio either: after the refusal the missing
  // audio is not reported as well.
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 can only match at the start, so a result of 0 means the message begins
  // with this text.
  EXPECT_EQ(messages[0].rfind("Failed to set stream format.\nError is: ", 0), 0u) << messages[0];
  // The description after the prefix is not compared word for word; it only must not be empty.
  EXPECT_GT(messages[0].size(), std::string("Failed to set stream format.\nError is: ").size());
}

}  // namespace
