// Adding a stream to a completed file, as the mix adds the source's audio to the video it
// wrote: in place for files we wrote (costing the new stream's bytes), by a rewrite beside the
// file for files of other writers; a process that dies or a disk that fills midway leaves the
// earlier streams readable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "avi_test_util.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/avi_writer.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

std::string Source() {
  return TestClip({"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
}

std::string Mp3Source() {
  return TestClip({"-c:v", "mjpeg", "-c:a", "libmp3lame"});
}

// The checks every completed mix output must pass: both streams as in the source, with the
// source's audio bytes and video bytes, and matching durations.
void ExpectMixOutput(const std::string& source, const std::string& out) {
  auto want = ProbeStreams(source), got = ProbeStreams(out);
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    for (const char* key : {"codec_type", "codec_name", "time_base", "nb_frames", "nb_read_packets", "duration"})
      EXPECT_EQ(got[i].Get(key), want[i].Get(key)) << "stream " << i << " " << key;
  EXPECT_TRUE(testsupport::AudioBytes(out) == testsupport::AudioBytes(source)) << "audio bytes differ";
  EXPECT_TRUE(StreamPayload(out, "0:v:0") == StreamPayload(source, "0:v:0")) << "video bytes differ";
}

// The byte sizes of the chunks of the output's audio stream.
std::vector<long> AudioChunkSizes(const std::string& path) {
  FileHandle file;
  EXPECT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle audio;
  EXPECT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  std::vector<long> sizes;
  for (long p = audio->Start(); p < audio->Start() + audio->Length();) {
    long bytes = 0, samples = 0;
    if (audio->Read(p, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != AVIERR_OK) break;
    sizes.push_back(bytes);
    p += samples;
  }
  return sizes;
}

class AddAudio : public ::testing::TestWithParam<std::string (*)()> {};

TEST_P(AddAudio, InPlaceToAFileWeWrote) {
  const std::string source = GetParam()();
  testsupport::TempDir dir;
  const std::string out = dir.File("mix.avi");
  // The mix holds the source open for reading all along; the copier opens it a second time.
  FileHandle mixSource;
  ASSERT_EQ(FileOpen(&mixSource, source, OF_SHARE_DENY_WRITE), AVIERR_OK);
  ASSERT_EQ(Remux(source, out, {streamtypeVIDEO}), AVIERR_OK);
  const std::string before = testsupport::ReadFile(out);
  ASSERT_EQ(AddStream(source, out, streamtypeAUDIO), AVIERR_OK);
  const std::string after = testsupport::ReadFile(out);

  ExpectMixOutput(source, out);

  // The video data did not move: the movi list's chunks up to where idx1 was are as they were.
  std::size_t moviData = before.find("movi") + 4, oldIdx1 = before.rfind("idx1");
  ASSERT_LT(moviData, oldIdx1);
  EXPECT_TRUE(after.compare(moviData, oldIdx1 - moviData, before, moviData, oldIdx1 - moviData) == 0);
  // And the file grew by the audio chunks and their idx1 entries, nothing more: the header
  // had room for the new stream.
  std::uint64_t added = 0;
  auto sizes = AudioChunkSizes(out);
  for (long s : sizes) added += 8 + static_cast<std::uint64_t>(s + (s & 1)) + 16;
  EXPECT_EQ(after.size(), before.size() + added);
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "mix.avi");
}

TEST_P(AddAudio, ToAFileOfAnotherWriterRewritesIt) {
  const std::string source = GetParam()();
  testsupport::TempDir dir;
  const std::string out = dir.File("ffmpeg.avi");
  // ffmpeg leaves no room in the header for another stream with its super index.
  ASSERT_EQ(testsupport::Ffmpeg({"-i", source, "-map", "0:v", "-c", "copy", out}).exitCode, 0);
  ASSERT_EQ(AddStream(source, out, streamtypeAUDIO), AVIERR_OK);
  ExpectMixOutput(source, out);
  // Chunks of the header we do not interpret came along (LIST INFO with the encoder's name).
  auto r = testsupport::RunOk({"ffprobe", "-v", "error", "-show_entries", "format_tags=software", "-of", "csv=p=0", out});
  EXPECT_NE(r.out.find("Lavf"), std::string::npos);
  // Nothing is left beside it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, AddAudio, ::testing::Values(&Source, &Mp3Source),
                         [](const auto& info) { return info.index == 0 ? std::string("Pcm") : std::string("Mp3"); });

// The format block at every sample of the first video stream, as our reader gives it.
std::vector<std::string> FormatsAt(const std::string& path) {
  FileHandle file;
  EXPECT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle video;
  EXPECT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
  std::vector<std::string> formats;
  for (long p = video->Start(); video && p < video->Start() + video->Length(); ++p) {
    long size = 0;
    EXPECT_EQ(video->ReadFormat(p, nullptr, &size), AVIERR_OK);
    std::string format(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(video->ReadFormat(p, format.data(), &size), AVIERR_OK);
    formats.push_back(format);
  }
  return formats;
}

// A palettised video whose palette changes from frame to frame (ffmpeg writes a "00pc" chunk
// before each frame whose palette differs from the one before): the rewrite keeps each change
// before its frame, so the video keeps its colours, in one RIFF with idx1 and in OpenDML RIFFs,
// whose indexes list no palette changes. (ffmpeg reads a file whose added audio follows all of
// the video by its index, which lists no palette change it follows; its pictures are no judge
// of this until added streams are interleaved.)
TEST(AddStream, ARewriteKeepsThePaletteChanges) {
  const std::string source = testsupport::MakeClip(
      {{"testsrc2=size=160x120:rate=25", testsupport::kTone440},
       {"-t", "0.4", "-vf", "split[a][b];[a]palettegen=stats_mode=single:max_colors=32[p];[b][p]paletteuse=new=1",
        "-c:v", "rawvideo", "-pix_fmt", "pal8", "-c:a", "pcm_s16le"}});
  const std::vector<std::string> formats = FormatsAt(source);
  ASSERT_EQ(formats.size(), 10u);
  ASSERT_NE(formats[0], formats[1]) << "the fixture changes its palette";
  for (std::uint64_t riffBytes : {std::uint64_t{0}, std::uint64_t{64 * 1024}}) {
    AviWriter::SetMaxRiffBytesForTesting(riffBytes);
    testsupport::TempDir dir;
    const std::string out = dir.File("pal8.avi");
    ASSERT_EQ(testsupport::Ffmpeg({"-i", source, "-map", "0:v", "-c", "copy", out}).exitCode, 0);
    ASSERT_EQ(FormatsAt(out), formats);
    EXPECT_EQ(AddStream(source, out, streamtypeAUDIO), AVIERR_OK);
    EXPECT_EQ(FormatsAt(out), formats) << "RIFF limit " << riffBytes;
    EXPECT_TRUE(StreamPayload(out, "0:v:0") == StreamPayload(source, "0:v:0"));
  }
  AviWriter::SetMaxRiffBytesForTesting(0);
}

// Some writers leave the audio entries of idx1 without the key flag; readers that seek by it
// then find no place to start. Once a stream is added, every audio entry carries the flag, and
// the video's entries keep their own.
TEST(AddStream, EveryAudioEntryOfTheNewIdx1IsFlaggedKey) {
  AviBuild build = SmallTwoStreamBuild();  // video key frames at 0 and 3 of 6
  for (BuiltChunk& c : build.chunks)
    if (c.stream == 1) c.key = false;
  testsupport::TempDir dir;
  const std::string source = dir.File("source.avi"), out = dir.File("unflagged.avi");
  testsupport::WriteFile(source, build.Bytes());
  testsupport::WriteFile(out, build.Bytes());
  ASSERT_EQ(AddStream(source, out, streamtypeAUDIO), AVIERR_OK);

  const std::string bytes = testsupport::ReadFile(out);
  const std::size_t idx1 = bytes.rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  std::map<std::string, std::string> flagsOf;  // per chunk id, one K or - per entry
  for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + LoadU32(bytes, idx1 + 4); e += 16)
    flagsOf[bytes.substr(e, 4)] += (LoadU32(bytes, e + 4) & AVIIF_KEYFRAME) ? 'K' : '-';
  EXPECT_EQ(flagsOf["00dc"], "K--K--");
  EXPECT_EQ(flagsOf["01wb"], "KKKKKK");
  EXPECT_EQ(flagsOf["02wb"], "KKKKKK");
}

// The source's video alone in a file of our writer, the audio to be added to it.
class VideoWeWrote : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Remux(source, out, {streamtypeVIDEO}), AVIERR_OK); }
  const std::string source = Source();
  testsupport::TempDir dir;
  const std::string out = dir.File("mix.avi");
};

TEST_F(VideoWeWrote, AProcessThatDiesMidwayLeavesTheVideoReadable) {

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Half of the audio, then the process ends without completing anything.
    FileHandle in, file;
    StreamHandle audio, added;
    StreamInfo header;
    long size = 0;
    if (!FileOpen(&in, source, OF_SHARE_DENY_WRITE).ok() || !in.GetStream(&audio, streamtypeAUDIO, 0).ok() ||
        !FileOpen(&file, out, OF_WRITE).ok() || !audio->Info(&header).ok() || !file.CreateStream(&added, header).ok() ||
        !audio->ReadFormat(0, nullptr, &size).ok())
      _exit(2);
    std::string format(static_cast<std::size_t>(size), '\0');
    audio->ReadFormat(0, format.data(), &size);
    if (!added->SetFormat(0, format.data(), size).ok()) _exit(3);
    for (long p = 0; p < audio->Length() / 2;) {
      long bytes = 0, samples = 0;
      audio->Read(p, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
      std::string chunk(static_cast<std::size_t>(bytes), '\0');
      audio->Read(p, samples, chunk.data(), bytes, nullptr, nullptr);
      if (!added->Write(p, samples, chunk.data(), bytes, AVIIF_KEYFRAME, nullptr, nullptr).ok()) _exit(4);
      p += samples;
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::string video;
  EXPECT_EQ(ExerciseEveryReadPath(out, &video), AVIERR_OK);
  const std::string sourceVideo = StreamPayload(source, "0:v:0");
  EXPECT_TRUE(video == sourceVideo);
  EXPECT_TRUE(StreamPayload(out, "0:v:0") == sourceVideo);

  // The next attempt completes the file.
  ASSERT_EQ(AddStream(source, out, streamtypeAUDIO), AVIERR_OK);
  ExpectMixOutput(source, out);
}

TEST_F(VideoWeWrote, ADiskThatFillsMidwayLeavesTheFileAsItWas) {
  const std::string before = testsupport::ReadFile(out);
  Status hr;
  {
    FileSizeLimit limit(before.size() + 8192);
    hr = AddStream(source, out, streamtypeAUDIO);
  }
  EXPECT_EQ(hr, AVIERR_FILEWRITE);
  EXPECT_TRUE(testsupport::ReadFile(out) == before);
}

TEST_F(VideoWeWrote, OpeningForWritingWithoutAddingChangesNothing) {
  const std::string before = testsupport::ReadFile(out);
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, out, OF_WRITE), AVIERR_OK);
  StreamHandle video;
  ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);  // kept, readable, not writable
  EXPECT_EQ(video->Length(), 10);
  EXPECT_EQ(video->Write(10, 1, "x", 1, 0, nullptr, nullptr), AVIERR_READONLY);
  video.Release();
  EXPECT_EQ(file.Release(), AVIERR_OK);
  EXPECT_TRUE(testsupport::ReadFile(out) == before);
}

TEST_F(VideoWeWrote, AnEmptyAudioStreamIsAddedWithItsFormat) {
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, out, OF_WRITE), AVIERR_OK);
  StreamInfo header = AudioHeader(22050, 2);
  StreamHandle audio;
  ASSERT_EQ(file.CreateStream(&audio, header), AVIERR_OK);
  const std::string pcm = PcmFormat(1, 22050, 16);
  ASSERT_EQ(audio->SetFormat(0, pcm.data(), static_cast<long>(pcm.size())), AVIERR_OK);
  audio.Release();
  ASSERT_EQ(file.Release(), AVIERR_OK);
  auto probed = ProbeStreams(out);
  ASSERT_EQ(probed.size(), 2u);
  EXPECT_EQ(probed[1].Get("codec_name"), "pcm_s16le");
  EXPECT_TRUE(StreamPayload(out, "0:v:0") == StreamPayload(source, "0:v:0"));
}

TEST(AddStream, AFileThatIsNoAviIsRefusedAndKept) {
  testsupport::TempDir dir;
  const std::string path = dir.File("notes.avi");
  const std::string wave("RIFF\x04\0\0\0WAVE and some text", 24);
  testsupport::WriteFile(path, wave);
  FileHandle file;
  const Status refused = FileOpen(&file, path, OF_WRITE);
  EXPECT_EQ(refused, AVIERR_BADFORMAT);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().cause(), AVIERR_NOTAVI) << "a caller tries another reader on it";
  EXPECT_EQ(FileOpen(&file, dir.File("missing.avi"), OF_WRITE), AVIERR_FILEOPEN);
  EXPECT_EQ(testsupport::ReadFile(path), wave);
}

}  // namespace
