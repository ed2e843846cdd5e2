#include <gtest/gtest.h>

#include "mix/audio_track_copier.h"
#include "mix/mix_job.h"
#include "mix_support.h"
#include "platform/avi/avi_file.h"
#include "preview/source_video.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace mixtest;

class AudioCopierTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecords(); }
  void TearDown() override { ResetRecords(); }
  ui::ScriptedDialogs dialogs;
  testsupport::TempDir dir;
};

TEST_F(AudioCopierTest, AStoppedJobCopiesNothingAndOpensNothing) {
  const std::string source = Source("mix_mjpeg_pcm.avi", "64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  SourceVideo::Instance().Load(source.c_str());
  MixJob::running = 0;
  // The output does not even exist: it is not opened.
  EXPECT_TRUE(CopyAudioTrack(dir.File("missing.avi")));
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

TEST_F(AudioCopierTest, AnOutputThatCannotBeOpenedIsReported) {
  const std::string source = Source("mix_mjpeg_pcm.avi", "64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  SourceVideo::Instance().Load(source.c_str());
  MixJob::running = 1;
  EXPECT_FALSE(CopyAudioTrack(dir.File("missing.avi")));
  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unable to open " + dir.File("missing.avi"));
}

}  // namespace
