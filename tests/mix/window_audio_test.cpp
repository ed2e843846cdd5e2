// The window's mix and the source's audio: what the copy shows when the audio is missing, broken
// or empty, through the whole mix as the worker runs it.
#include <gtest/gtest.h>

#include <cstring>

#include "mix/mix_job.h"
#include "mix_support.h"
#include "platform/avi/avi_file.h"
#include "support/avi_fixture.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace mixtest;

class WindowAudio : public WindowMixTest {
 protected:
  int AudioStreams(const std::string& path) {
    avi::FileHandle file;
    EXPECT_EQ(avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK);
    int n = 0;
    for (avi::StreamHandle audio; file.GetStream(&audio, avi::streamtypeAUDIO, n) == avi::AVIERR_OK;) ++n;
    return n;
  }
};

// A copy of `source` whose index says the first audio chunk reaches past the end of the file.
std::string FirstAudioChunkOutsideTheFile(const testsupport::TempDir& dir, const std::string& source) {
  std::string bytes = testsupport::ReadFile(source);
  const size_t idx1 = bytes.rfind("idx1");
  EXPECT_NE(idx1, std::string::npos);
  for (size_t entry = idx1 + 8; entry + 16 <= bytes.size(); entry += 16) {
    if (bytes.compare(entry, 4, "01wb") != 0) continue;
    const std::uint32_t huge = 0x7FFFFFF0;
    std::memcpy(bytes.data() + entry + 12, &huge, 4);
    break;
  }
  testsupport::WriteFile(dir.File("broken_audio.avi"), bytes);
  return dir.File("broken_audio.avi");
}

// A source of one tiny frame and an audio stream whose format is `format` (empty: none set) and
// that holds no samples.
std::string SourceWithEmptyAudio(const std::string& path, const std::string& format) {
  testsupport::AviStream audio;
  audio.header.fccType = avi::streamtypeAUDIO;
  audio.header.dwScale = 2;
  audio.header.dwRate = 16000;
  audio.header.dwSampleSize = 2;
  audio.format = format;
  testsupport::WriteAvi(path, {testsupport::RawVideoStream(2, 2, 25, {std::string(16, '\0')}), audio});
  return path;
}

TEST_F(WindowAudio, AFailingSizeQueryIsAnnouncedThenShownWithItsCode) {
  const std::string source = Source("64x48", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
  StatusTexts status;
  RunMix(dialogs, FirstAudioChunkOutsideTheFile(dir, source), "", dir.File("out.avi"), Options(""));
  const std::vector<std::string> texts = status.All();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "Audio chunk 1");
  auto boxes = dialogs.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "AVIStreamRead failed, error code=3");
  EXPECT_EQ(boxes[0].type, ui::MB_ICONWARNING | ui::MB_OK);
}

TEST_F(WindowAudio, AnEmptyAudioStreamGetsItsStreamAndFormatButNoChunk) {
  const std::string wave("\x01\x00\x01\x00\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x10\x00\x00\x00", 18);  // PCM 8 kHz
  const std::string source = SourceWithEmptyAudio(dir.File("empty_audio.avi"), wave);
  StatusTexts status;
  RunMix(dialogs, source, "", dir.File("out.avi"), Options(""));
  for (const std::string& text : status.All()) EXPECT_EQ(text.find("Audio chunk"), std::string::npos) << text;
  EXPECT_TRUE(Messages().empty());
  avi::FileHandle output;
  ASSERT_EQ(avi::FileOpen(&output, dir.File("out.avi"), avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK);
  avi::StreamHandle audio;
  ASSERT_EQ(output.GetStream(&audio, avi::streamtypeAUDIO, 0), avi::AVIERR_OK);
  EXPECT_EQ(audio->Length(), 0);
  long size = 0;
  EXPECT_EQ(audio->ReadFormat(0, nullptr, &size), avi::AVIERR_OK);
  EXPECT_EQ(size, 18);
}

// An audio stream without a format would give the output a stream no player can use: its format
// is read before the output is touched, and without one the output has the video alone.
TEST_F(WindowAudio, AnAudioStreamWithoutAFormatLeavesTheOutputWithItsVideoOnly) {
  const std::string source = SourceWithEmptyAudio(dir.File("no_format.avi"), "");
  RunMix(dialogs, source, "", dir.File("out.avi"), Options(""));
  EXPECT_EQ(Messages(), std::vector<std::string>{"unable to set stream read format"});
  EXPECT_EQ(AudioStreams(dir.File("out.avi")), 0);
  EXPECT_EQ(testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                              dir.File("out.avi")})
                .out,
            "video\n");
}

// Nor does a format that describes no sound (no channel, no sample rate, a rate readers cannot
// hold, fewer bytes than a WAVEFORMAT): FFmpeg refuses a whole file for such a stream, frames
// and all. The output keeps its video alone, told as for a missing format. Found by the mix
// fuzzer, from a damaged source whose audio FFmpeg did not see but our reader did.
TEST_F(WindowAudio, AnAudioFormatThatDescribesNoSoundLeavesTheOutputWithItsVideoOnly) {
  const std::string pcm("\x01\x00\x01\x00\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x10\x00\x00\x00", 18);
  auto with = [&](std::size_t at, std::uint32_t value, std::size_t bytes) {
    std::string format = pcm;
    std::memcpy(format.data() + at, &value, bytes);
    return format;
  };
  const struct {
    const char* name;
    std::string format;
  } cases[] = {
      {"no sample rate", with(4, 0, 4)},
      {"no channel", with(2, 0, 2)},
      {"a rate past 2^31 - 1", with(4, 0x80000000u, 4)},
      {"twelve bytes", pcm.substr(0, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecords();
    ui::ScriptedDialogs fresh;
    const std::string source = SourceWithEmptyAudio(dir.File("no_sound.avi"), c.format);
    RunMix(fresh, source, "", dir.File("out.avi"), Options(""));
    std::vector<std::string> boxes;
    for (const auto& box : fresh.MessageBoxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, std::vector<std::string>{"unable to set stream read format"});
    EXPECT_EQ(AudioStreams(dir.File("out.avi")), 0);
    EXPECT_EQ(testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                dir.File("out.avi")})
                  .out,
              "video\n");
  }
}

}  // namespace
