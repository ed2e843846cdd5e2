// The window's mix is the engine's mix: with the engine's defaults (top-left, no margin, full
// strength, own size) the engine writes exactly the file the window writes.
#include <gtest/gtest.h>

#include "engine/mix_engine.h"
#include "mix_support.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/wide_path.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace mixtest;

// Each test mixes the same source, picture and compressor twice, through the scripted window and
// then through engine::RunMix, and compares the two AVI files byte for byte. The window takes the
// picture as a path, while the engine request carries it already decoded. The window's run has to
// come first, because the engine half decodes its picture with imaging services that the overlay
// record still holds from that run. ResetRecords therefore comes only before and after the pair,
// not between the two runs.
TEST(WindowAndEngine, TheEngineWithDefaultsWritesTheWindowsBytes) {
  const std::string mjpeg = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  const std::string h264 = Source("64x48", 10, {"-c:v", "libx264", "-preset", "ultrafast"}, {"-c:a", "adpcm_ms"});
  struct Case {
    std::string source, picture, compressor;
  };
  testsupport::TempDir dir;
  for (const Case& c : {Case{mjpeg, SoftPng(), ""}, Case{h264, PalettePng(), "HFYU"}, Case{mjpeg, Jpeg(), "MJPG"},
                        Case{h264, SoftPng(), "H264"}, Case{mjpeg, "", "FMP4"}}) {
    SCOPED_TRACE(c.picture + " " + c.compressor);
    // The cases share process-wide records: without a reset, the last case, which has no picture,
    // would follow one that loaded SoftPng.
    ResetRecords();
    ui::ScriptedDialogs dialogs;
    RunMix(dialogs, c.source, c.picture, dir.File("window.avi"), Options(c.compressor));
    ASSERT_TRUE(dialogs.MessageBoxes().empty());

    engine::MixRequest request;
    request.sourcePath = c.source;
    request.outputPath = dir.File("engine.avi");
    request.compression = Options(c.compressor);
    // An empty path leaves request.picture null, so the FMP4 case mixes without a picture.
    if (!c.picture.empty()) {
      std::u16string wide;
      ASSERT_TRUE(imaging::NarrowPathToWide(c.picture, &wide));
      std::unique_ptr<imaging::Bitmap> picture;
      ASSERT_TRUE(imaging::Bitmap::FromFile(wide.c_str(), &picture).ok());  // the record holds the services
      request.picture = std::move(picture);
    }
    engine::MixObserver quiet;
    const engine::MixOutcome outcome = engine::RunMix(request, quiet);
    EXPECT_EQ(outcome.status, engine::MixStatus::Done);
    EXPECT_TRUE(outcome.audioCopied);
    EXPECT_EQ(outcome.framesWritten, 10);
    const std::string window = testsupport::ReadFile(dir.File("window.avi"));
    // Two empty files would also compare equal, so the size is checked first.
    EXPECT_GT(window.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files.
    EXPECT_TRUE(testsupport::ReadFile(dir.File("engine.avi")) == window);
  }
  ResetRecords();
}

// A phone's MP4 (H.264 and AAC) mixed in the window: an AVI of its frames stamped, as the engine
// makes it, and its sound packets copied unchanged.
TEST(WindowAndEngine, AnMp4SourceBecomesAnAviWithItsSoundUnchanged) {
  // Ten frames at 25 per second last 0.4 s, and -t cuts the otherwise endless tone to that same
  // length.
  const std::string mp4 = testsupport::MakeClip(
      {{"testsrc2=size=64x48:rate=25", "sine=frequency=330:sample_rate=44100"},
       {"-frames:v", "10", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-t", "0.4", "-c:a", "aac"},
       "mp4"});
  testsupport::TempDir dir;
  ResetRecords();
  ui::ScriptedDialogs dialogs;
  RunMix(dialogs, mp4, SoftPng(), dir.File("window.avi"), Options("HFYU"));
  ASSERT_TRUE(dialogs.MessageBoxes().empty());

  // nb_read_frames counts frames actually decoded, so all ten must be readable, not merely
  // declared in the header.
  EXPECT_EQ(testsupport::ProbeStream(dir.File("window.avi"), "v:0", "codec_name,width,height,nb_read_frames"),
            "codec_name=huffyuv\nwidth=64\nheight=48\nnb_read_frames=10\n");
  EXPECT_EQ(testsupport::ProbeStream(dir.File("window.avi"), "a:0", "codec_name"), "codec_name=aac\n");
  const std::string sound = testsupport::AudioBytes(mp4);
  EXPECT_GT(sound.size(), 100u);
  EXPECT_TRUE(testsupport::AudioBytes(dir.File("window.avi")) == sound);

  engine::MixRequest request;
  request.sourcePath = mp4;
  request.outputPath = dir.File("engine.avi");
  request.compression = Options("HFYU");
  std::u16string wide;
  ASSERT_TRUE(imaging::NarrowPathToWide(SoftPng(), &wide));
  std::unique_ptr<imaging::Bitmap> picture;
  ASSERT_TRUE(imaging::Bitmap::FromFile(wide.c_str(), &picture).ok());  // the record holds the services
  request.picture = std::move(picture);
  engine::MixObserver quiet;
  EXPECT_EQ(engine::RunMix(request, quiet).status, engine::MixStatus::Done);
  // The window's file has passed the probes above, so equality extends those results to the
  // engine's file.
  EXPECT_TRUE(testsupport::ReadFile(dir.File("engine.avi")) == testsupport::ReadFile(dir.File("window.avi")));
  ResetRecords();
}

}  // namespace
