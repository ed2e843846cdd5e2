// The window's mix is the engine's mix: with the engine's defaults (top-left, no margin, full
// strength, own size) the engine writes exactly the file the window writes.
#include <gtest/gtest.h>

#include "engine/mix_engine.h"
#include "mix_support.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/wide_path.h"
#include "support/temp_dir.h"

namespace {

using namespace mixtest;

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
    ResetRecords();
    ui::ScriptedDialogs dialogs;
    RunMix(dialogs, c.source, c.picture, dir.File("window.avi"), Options(c.compressor));
    ASSERT_TRUE(dialogs.MessageBoxes().empty());

    engine::MixRequest request;
    request.sourcePath = c.source;
    request.outputPath = dir.File("engine.avi");
    request.compression = Options(c.compressor);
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
    EXPECT_GT(window.size(), 1000u);
    EXPECT_TRUE(testsupport::ReadFile(dir.File("engine.avi")) == window);
  }
  ResetRecords();
}

}  // namespace
