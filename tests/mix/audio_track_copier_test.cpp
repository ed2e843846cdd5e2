/*
 * Checks how a source's audio is added to an output that already holds the video. The source goes
 * into the shared SourceVideo instance, MixJob::running says whether the job is on, and
 * CopyAudioTrack is given just the output's path. The tests judge the copy by the message boxes,
 * the status texts and the output opened again. Because the source and the running flag are shared
 * between tests, the fixture calls ResetRecords before and after each one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mix/audio_track_copier.h"
#include "mix/mix_job.h"
#include "mix_support.h"
#include "platform/avi/avi_file.h"
#include "platform/gdi/bitmap_info.h"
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
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  SourceVideo::Instance().Load(source.c_str());
  MixJob::running = 0;
  // The output does not even exist: it is not opened.
  CopyAudioTrack(dir.File("missing.avi"));
  // No box means no open was tried: the next test names the same missing file with running at 1
  // and gets one.
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

TEST_F(AudioCopierTest, AnOutputThatCannotBeOpenedIsReported) {
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  SourceVideo::Instance().Load(source.c_str());
  MixJob::running = 1;
  CopyAudioTrack(dir.File("missing.avi"));
  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unable to open " + dir.File("missing.avi"));
}

// A copy of `source` whose index says the first audio chunk reaches past the end of the file.
std::string FirstAudioChunkOutsideTheFile(const testsupport::TempDir& dir, const std::string& source) {
  std::string bytes = testsupport::ReadFile(source);
  // Searched from the end, because the index follows the stream data, where the same four letters
  // could occur by chance.
  const size_t idx1 = bytes.rfind("idx1");
  EXPECT_NE(idx1, std::string::npos);
  // The entries begin after the tag and the list's size, 8 bytes in all. Each takes 16 bytes:
  // chunk id, flags, offset, size, so the size is at entry + 12.
  for (size_t entry = idx1 + 8; entry + 16 <= bytes.size(); entry += 16) {
    if (bytes.compare(entry, 4, "01wb") != 0) continue;
    const std::uint32_t huge = 0x7FFFFFF0;
    std::memcpy(bytes.data() + entry + 12, &huge, 4);
    // Later audio entries keep their true sizes, so the failure belongs to the first chunk.
    break;
  }
  testsupport::WriteFile(dir.File("broken_audio.avi"), bytes);
  return dir.File("broken_audio.avi");
}

// Adds a video stream of one tiny frame to a file being written.
void AddOneFrameVideo(avi::FileHandle& file) {
  avi::StreamInfo info;
  info.fccType = avi::streamtypeVIDEO;
  info.dwScale = 1;
  info.dwRate = 25;
  avi::StreamHandle video;
  // A failed ASSERT leaves this helper but not its caller, which carries on.
  ASSERT_EQ(file.CreateStream(&video, info), avi::AVIERR_OK);
  gdi::BitmapInfoHeader format = gdi::MakeHeader(2, 2, 24);
  ASSERT_EQ(video->SetFormat(0, &format, sizeof format), avi::AVIERR_OK);
  // Two pixels of 3 bytes make 6, padded to 8 per row; two rows take 16 bytes.
  const std::uint8_t pixels[16] = {};
  ASSERT_EQ(video->Write(0, 1, pixels, 16, avi::AVIIF_KEYFRAME, nullptr, nullptr), avi::AVIERR_OK);
  video.Release();
}

// Copies the audio of `source` after a video-only mix into `output`, as the writer does.
void CopyAfterVideo(const std::string& source, const std::string& output) {
  avi::FileHandle file;
  EXPECT_EQ(avi::FileOpen(&file, output, avi::OF_WRITE | avi::OF_CREATE), avi::AVIERR_OK);
  AddOneFrameVideo(file);
  // Closed before the copy, since CopyAudioTrack opens the output again by its path.
  EXPECT_EQ(file.Release(), avi::AVIERR_OK);
  SourceVideo::Instance().Load(source.c_str());
  MixJob::running = 1;
  CopyAudioTrack(output);
}

TEST_F(AudioCopierTest, AFailingSizeQueryIsAnnouncedThenReportedWithItsCode) {
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  StatusTexts status;
  CopyAfterVideo(FirstAudioChunkOutsideTheFile(dir, source), dir.File("out.avi"));
  // Chunks are counted from 1, and the text appears before the chunk is read, so a failing chunk
  // is announced too.
  EXPECT_EQ(status.All(), std::vector<std::string>{"Audio chunk 1"});
  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "AVIStreamRead failed, error code=3");
  EXPECT_EQ(boxes[0].type, ui::MB_ICONWARNING | ui::MB_OK);
}

TEST_F(AudioCopierTest, AnEmptyAudioStreamGetsItsStreamAndFormatButNoChunk) {
  // A source whose audio stream has a format and no samples.
  const std::string source = dir.File("empty_audio.avi");
  {
    avi::FileHandle file;
    ASSERT_EQ(avi::FileOpen(&file, source, avi::OF_WRITE | avi::OF_CREATE), avi::AVIERR_OK);
    AddOneFrameVideo(file);
    avi::StreamHandle audio;
    avi::StreamInfo audioInfo;
    audioInfo.fccType = avi::streamtypeAUDIO;
    // 16000 / 2 gives 8000 samples a second, and a sample is 2 bytes; both must agree with the 8
    // kHz 16-bit mono format set below.
    audioInfo.dwScale = 2;
    audioInfo.dwRate = 16000;
    audioInfo.dwSampleSize = 2;
    ASSERT_EQ(file.CreateStream(&audio, audioInfo), avi::AVIERR_OK);
    const std::uint8_t wave[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};  // PCM 8 kHz 16-bit mono
    ASSERT_EQ(audio->SetFormat(0, wave, sizeof wave), avi::AVIERR_OK);
    audio.Release();
    ASSERT_EQ(file.Release(), avi::AVIERR_OK);
  }
  StatusTexts status;
  CopyAfterVideo(source, dir.File("out.avi"));
  EXPECT_TRUE(status.All().empty());
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
  avi::FileHandle output;
  ASSERT_EQ(avi::FileOpen(&output, dir.File("out.avi"), avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK);
  avi::StreamHandle audio;
  ASSERT_EQ(output.GetStream(&audio, avi::streamtypeAUDIO, 0), avi::AVIERR_OK);
  EXPECT_EQ(audio->Length(), 0);
  // With a null buffer ReadFormat gives just the size: 18, the length of the wave format written
  // to the source.
  long size = 0;
  EXPECT_EQ(audio->ReadFormat(0, nullptr, &size), avi::AVIERR_OK);
  EXPECT_EQ(size, 18);
}

}  // namespace
