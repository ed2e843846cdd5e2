// Writing: files we write must be read by ffprobe/ffmpeg with the right streams, codecs, frame
// counts, rates, sizes and bytes, and by us.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "avi_mixed.h"
#include "avi_test_util.h"
#include "platform/avi/avi_file.h"
#include "support/avi_fixture.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

// The tone is left on by default, so the clip has both a video and an audio stream. WriteErrors
// uses it where any readable source will do.
std::string MjpegPcm() { return TestClip({"-c:v", "mjpeg", "-c:a", "pcm_s16le"}); }

struct RemuxCase {
  const char* name;
  std::vector<std::string> codecArgs;
};
// GoogleTest finds this overload through the argument's namespace and prints the case by name in
// failure messages, instead of as raw bytes.
void PrintTo(const RemuxCase& c, std::ostream* os) { *os << c.name; }

class RemuxedFile : public ::testing::TestWithParam<RemuxCase> {};

// Each case copies a clip with Remux, then lets ffprobe and ffmpeg judge source and copy alike, so
// a mistake that our reader and writer share cannot hide itself. Headers are compared first, then
// packet sizes and key flags, then payloads.
TEST_P(RemuxedFile, ReadsInFfmpegAsTheSource) {
  const std::string source = TestClip(GetParam().codecArgs);
  testsupport::TempDir dir;
  const std::string out = dir.File("out.avi");
  ASSERT_EQ(Remux(source, out), AVIERR_OK);

  auto want = ProbeStreams(source), got = ProbeStreams(out);
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    // codec_tag catches a changed FOURCC or format tag that still decodes. nb_frames comes from
    // the header and nb_read_packets from counting the data, so together they show that the header
    // agrees with what was written.
    for (const char* key : {"codec_name", "codec_tag", "time_base", "nb_frames", "nb_read_packets", "width",
                            "height", "pix_fmt", "sample_rate", "channels", "duration"})
      EXPECT_EQ(got[i].Get(key), want[i].Get(key)) << key;
    EXPECT_EQ(got[i].extradata, want[i].extradata);
    auto wantPackets = ProbePackets(source, static_cast<int>(i)), gotPackets = ProbePackets(out, static_cast<int>(i));
    // Fatal, because the loop below indexes both lists by the same p.
    ASSERT_EQ(gotPackets.size(), wantPackets.size());
    for (std::size_t p = 0; p < gotPackets.size(); ++p) {
      EXPECT_EQ(gotPackets[p].size, wantPackets[p].size) << "packet " << p;
      EXPECT_EQ(gotPackets[p].key, wantPackets[p].key) << "packet " << p;
    }
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary streams, as
  // EXPECT_EQ would.
  EXPECT_TRUE(StreamPayload(out, "0:v:0") == StreamPayload(source, "0:v:0"));
  EXPECT_TRUE(testsupport::AudioBytes(out) == testsupport::AudioBytes(source));

  // The stream header's dwSuggestedBufferSize is the largest chunk; the file is even-sized (every
  // odd chunk carries a pad byte outside its size).
  const std::string bytes = testsupport::ReadFile(out);
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::size_t strh = bytes.find("strh");
  ASSERT_NE(strh, std::string::npos);
  long largest = 0;
  for (const auto& p : ProbePackets(out, 0)) largest = std::max(largest, p.size);
  // From the "strh" id, 8 bytes skip the id and the chunk size. 36 more skip the header fields
  // from fccType to dwLength, which leads to dwSuggestedBufferSize. The first strh in the file
  // describes stream 0, the stream whose packets were measured above.
  EXPECT_EQ(static_cast<long>(LoadU32(bytes, strh + 8 + 36)), largest);
}

// The cases differ in what the copy must preserve: key frames only, predicted frames with their
// flags, compressed audio, and a palette carried in the video format. The lambda turns each name
// into part of the test's name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, RemuxedFile,
    ::testing::Values(RemuxCase{"mjpeg_pcm", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}},
                      RemuxCase{"mpeg4_bframes_adpcm", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "adpcm_ms"}},
                      RemuxCase{"huffyuv_mp3", {"-c:v", "huffyuv", "-c:a", "libmp3lame"}},
                      RemuxCase{"pal8_pcm", {"-c:v", "rawvideo", "-pix_fmt", "pal8", "-c:a", "pcm_s16le"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The mix's video stream, its header as the mix fills it in: uncompressed frames of an
// uncompressed source are the source's bytes.
TEST(MixOutput, VideoStreamWithTheMixHeaderReadsInFfmpeg) {
  testsupport::TempDir dir;
  const std::string source = dir.File("raw.avi"), out = dir.File("mix.avi");
  std::vector<std::string> frames;
  for (int f = 0; f < 10; ++f) {
    // A row is 64 × 3 = 192 bytes, already a multiple of four, so the DIB rows need no padding and
    // a frame is exactly 9216 bytes.
    std::string frame(64 * 48 * 3, '\0');
    // The frame number shifts the whole pattern: frame 0 starts with 0, frame 1 with 29, frame 9
    // with 261 mod 256 = 5. All ten frames differ, so a swapped or repeated frame shows up in the
    // payload comparison.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 7 + f * 29);
    frames.push_back(frame);
  }
  testsupport::WriteAvi(source, {testsupport::RawVideoStream(64, 48, 10, frames)});
  ASSERT_EQ(Mixed(source, out).status, engine::MixStatus::Done);
  auto got = ProbeStreams(out);
  auto want = ProbeStreams(source);
  ASSERT_EQ(got.size(), 1u);
  for (const char* key : {"codec_name", "time_base", "r_frame_rate", "nb_frames", "nb_read_packets", "width", "height"})
    EXPECT_EQ(got[0].Get(key), want[0].Get(key)) << key;
  EXPECT_TRUE(StreamPayload(out, "0:v:0") == StreamPayload(source, "0:v:0"));

  // And we read back the header we were given, with the counters that follow the data.
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, out, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle video;
  ASSERT_EQ(file.GetStream(&video, streamtypeVIDEO, 0), AVIERR_OK);
  StreamInfo info;
  video->Info(&info);
  EXPECT_EQ(info.fccHandler, 0u);
  // All ones is -1 in an unsigned field, the AVI convention for default quality.
  EXPECT_EQ(info.dwQuality, 0xFFFFFFFFu);
  EXPECT_EQ(info.dwLength, 10u);
  EXPECT_GT(info.dwSuggestedBufferSize, 0u);
  FileInfo fi;
  file.Info(&fi);
  EXPECT_EQ(fi.dwWidth, 64u);
  EXPECT_EQ(fi.dwHeight, 48u);
}

TEST(MixOutput, StreamStartAndNameAreKept) {
  testsupport::TempDir dir;
  const std::string out = dir.File("start.avi");
  StreamInfo header = VideoHeader(10);
  // Positions count from dwStart, not from 0, so the first write below goes to 3. The five writes
  // at 3 to 7 give Length() 5, not 8.
  header.dwStart = 3;
  header.rcFrame = {0, 0, 8, 4};
  std::strcpy(header.szName, "Composited");
  FileHandle file;
  StreamHandle stream;
  ASSERT_EQ(CreateVideoFile(out, header, 8, 4, &file, &stream), AVIERR_OK);
  // 8 pixels × 3 bytes × 4 rows = 96 bytes, with rows of 24 bytes that need no padding.
  const std::string frame(96, 'x');
  for (long s = 3; s < 8; ++s)
    ASSERT_EQ(stream->Write(s, 1, frame.data(), 96, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
  EXPECT_EQ(stream->Start(), 3);
  EXPECT_EQ(stream->Length(), 5);
  // Released file first, stream last: the stream's release completes the file and reports it.
  EXPECT_EQ(file.Release(), AVIERR_OK);
  EXPECT_EQ(stream.Release(), AVIERR_OK);

  auto probed = ProbeStreams(out);
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(probed[0].Get("nb_frames"), "5");
  EXPECT_EQ(probed[0].Get("tags.title"), "Composited");
  auto pts = testsupport::RunOk({"ffprobe", "-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", out});
  EXPECT_EQ(pts.out, "3\n4\n5\n6\n7\n");  // ffmpeg numbers the frames from dwStart

  ASSERT_EQ(FileOpen(&file, out, OF_SHARE_DENY_WRITE), AVIERR_OK);
  ASSERT_EQ(file.GetStream(&stream, streamtypeVIDEO, 0), AVIERR_OK);
  StreamInfo info;
  stream->Info(&info);
  EXPECT_EQ(info.dwStart, 3u);
  EXPECT_STREQ(info.szName, "Composited");
  // A null buffer of size 0 makes this a size query, so only the position decides the result: 2
  // lies before the start, 3 is the first sample.
  EXPECT_EQ(stream->Read(2, 1, nullptr, 0, nullptr, nullptr), AVIERR_NODATA);
  EXPECT_EQ(stream->Read(3, 1, nullptr, 0, nullptr, nullptr), AVIERR_OK);
}

TEST(MixOutput, AFrameBeyondTheEndLeavesDroppedFrames) {
  testsupport::TempDir dir;
  const std::string out = dir.File("gap.avi");
  FileHandle file;
  StreamHandle stream;
  ASSERT_EQ(CreateVideoFile(out, VideoHeader(10), 8, 4, &file, &stream), AVIERR_OK);
  const std::string frame(96, 'x');
  ASSERT_EQ(stream->Write(0, 1, frame.data(), 96, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
  // Skips positions 1 and 2. The writer accepts the jump for video, and the stream then counts 4
  // samples, 0 to 3, although only two frames carry data.
  ASSERT_EQ(stream->Write(3, 1, frame.data(), 96, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
  stream.Release();
  ASSERT_EQ(file.Release(), AVIERR_OK);

  auto r = testsupport::RunOk({"ffprobe", "-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", out});
  EXPECT_EQ(r.out, "0\n3\n");  // frames 1 and 2 were dropped
  ASSERT_EQ(FileOpen(&file, out, OF_SHARE_DENY_WRITE), AVIERR_OK);
  ASSERT_EQ(file.GetStream(&stream, streamtypeVIDEO, 0), AVIERR_OK);
  EXPECT_EQ(stream->Length(), 4);
  // Starting from -1 proves that Read sets both values. A dropped frame is a sample of 0 bytes and
  // a success, unlike a position outside the stream, which gives AVIERR_NODATA.
  long bytes = -1, samples = -1;
  EXPECT_EQ(stream->Read(1, 1, nullptr, 0, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(stream->PreviousKeyFrame(2), 0);  // a dropped frame is no picture to start from
}

TEST(WriteErrors, ResultCodes) {
  const std::string source = MjpegPcm();
  testsupport::TempDir dir;
  const std::string out = dir.File("e.avi");
  const std::string frame(100, 'x');

  // A file opened for reading takes no streams and no writes.
  FileHandle reader;
  ASSERT_EQ(FileOpen(&reader, source, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle readStream;
  StreamInfo header;
  EXPECT_EQ(reader.CreateStream(&readStream, header), AVIERR_READONLY);
  ASSERT_EQ(reader.GetStream(&readStream, streamtypeVIDEO, 0), AVIERR_OK);
  // The clip has ten frames, 0 to 9, so 10 is the next free position and the read-only file is
  // what stands in the way.
  EXPECT_EQ(readStream->Write(10, 1, frame.data(), 100, 0, nullptr, nullptr), AVIERR_READONLY);
  EXPECT_EQ(readStream->SetFormat(0, frame.data(), 40), AVIERR_READONLY);

  FileHandle file;
  ASSERT_EQ(FileOpen(&file, out, OF_WRITE | OF_CREATE), AVIERR_OK);
  header = AudioHeader(22050, 2);
  StreamHandle audio;
  ASSERT_EQ(file.CreateStream(&audio, header), AVIERR_OK);
  EXPECT_EQ(audio->Write(0, 50, frame.data(), 100, 0, nullptr, nullptr), AVIERR_BADFORMAT);  // no format yet
  const std::string pcm = PcmFormat(1, 22050, 16);
  ASSERT_EQ(audio->SetFormat(0, pcm.data(), static_cast<long>(pcm.size())), AVIERR_OK);
  EXPECT_EQ(audio->SetFormat(0, nullptr, 16), AVIERR_BADPARAM);
  long samples = 0, bytes = 0;
  // Samples are 2 bytes each, so the 100 bytes hold 50 samples and the stream now ends at position
  // 50.
  EXPECT_EQ(audio->Write(0, 50, frame.data(), 100, AVIIF_KEYFRAME, &samples, &bytes), AVIERR_OK);
  EXPECT_EQ(samples, 50);
  EXPECT_EQ(bytes, 100);
  // Only position 50 can follow. 10 would overlap what is written and 60 would leave 10 samples
  // missing, which is refused here, though video turns such a gap into dropped frames. The two
  // calls after these use position 50, so that only the null data or the negative size is at
  // fault.
  EXPECT_EQ(audio->Write(10, 50, frame.data(), 100, 0, nullptr, nullptr), AVIERR_BADPARAM);   // not in order
  EXPECT_EQ(audio->Write(60, 50, frame.data(), 100, 0, nullptr, nullptr), AVIERR_BADPARAM);   // audio has no gaps
  EXPECT_EQ(audio->Write(50, 50, nullptr, 100, 0, nullptr, nullptr), AVIERR_BADPARAM);
  EXPECT_EQ(audio->Write(50, 50, frame.data(), -1, 0, nullptr, nullptr), AVIERR_BADPARAM);
  // The format of a stream with data stays.
  EXPECT_EQ(audio->SetFormat(0, pcm.data(), static_cast<long>(pcm.size())), AVIERR_OK);
  const std::string stereo = PcmFormat(2, 22050, 16);
  EXPECT_EQ(audio->SetFormat(0, stereo.data(), static_cast<long>(stereo.size())), AVIERR_UNSUPPORTED);
  audio.Release();
  EXPECT_EQ(file.Release(), AVIERR_OK);
  EXPECT_EQ(file.Release(), AVIERR_OK);  // twice is fine
  EXPECT_EQ(audio.Release(), AVIERR_OK);
  StreamHandle none;
  // A released file handle refuses further use with a result code, and releasing it again still
  // returns AVIERR_OK.
  EXPECT_EQ(file.GetStream(&none, streamtypeAUDIO, 0), AVIERR_BADHANDLE);
  EXPECT_EQ(ProbeStreams(out).at(0).Get("codec_name"), "pcm_s16le");
}

TEST(WriteErrors, AFullDiskIsReportedByWriteAndByRelease) {
  const std::string source = MjpegPcm();
  testsupport::TempDir dir;
  const std::string out = dir.File("full.avi");
  engine::MixOutcome mixed;
  {
    // The limit is lifted at the end of the block, before the results are checked, so it covers
    // only the mix.
    FileSizeLimit limit(20000);  // the header and a few frames
    mixed = Mixed(source, out);
  }
  EXPECT_EQ(mixed.status, engine::MixStatus::Failed);
  // Fatal, because the next check dereferences the error.
  ASSERT_TRUE(mixed.error);
  EXPECT_EQ(mixed.error->cause(), AVIERR_FILEWRITE) << *mixed.error;

  // The same through the stream: the write that does not fit fails.
  FileHandle file;
  StreamHandle stream;
  ASSERT_EQ(CreateVideoFile(out, VideoHeader(10), 64, 48, &file, &stream), AVIERR_OK);
  const std::string frame(9216, 'x');
  Status first = AVIERR_OK, release;
  {
    // Four frames take 4 × 9216 = 36864 bytes and a fifth would make 46080, so the limit is passed
    // well before the tenth write. The loop stops at the first failure and keeps its result.
    FileSizeLimit limit(40000);
    for (long s = 0; s < 10 && first == AVIERR_OK; ++s)
      first = stream->Write(s, 1, frame.data(), 9216, AVIIF_KEYFRAME, nullptr, nullptr);
    stream.Release();
    // The file goes last, so its release has to report the failure too: a caller that ignored the
    // result of Write still learns that the file is incomplete.
    release = file.Release();
  }
  EXPECT_EQ(first, AVIERR_FILEWRITE);
  EXPECT_EQ(release, AVIERR_FILEWRITE);
}

}  // namespace

namespace {

// Every chunk written is in idx1, an empty last one too (a dropped last frame, a VBR audio
// stream ending in an empty frame): the file must read back as long as its headers say.
struct EmptyLastCase {
  const char* name;
  avi::FourCC type;
  // 0 means that samples vary in size and each chunk is one sample, which is how an empty chunk
  // can still count as a sample.
  std::uint32_t sampleSize;
};
void PrintTo(const EmptyLastCase& c, std::ostream* os) { *os << c.name; }

class EmptyLastChunk : public ::testing::TestWithParam<EmptyLastCase> {};

TEST_P(EmptyLastChunk, IsIndexedAndCounted) {
  testsupport::TempDir dir;
  const std::string out = dir.File("empty_last.avi");
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, out, OF_WRITE | OF_CREATE), AVIERR_OK);
  StreamInfo header;
  header.fccType = GetParam().type;
  header.dwScale = 1;
  header.dwRate = 10;
  header.dwSampleSize = GetParam().sampleSize;
  StreamHandle stream;
  ASSERT_EQ(file.CreateStream(&stream, header), AVIERR_OK);
  const std::string format =
      GetParam().type == streamtypeVIDEO ? BitmapInfoHeader(8, 4, 24, "") : PcmFormat(1, 22050, 16);
  ASSERT_EQ(stream->SetFormat(0, format.data(), static_cast<long>(format.size())), AVIERR_OK);
  const std::string data(96, 'x');
  // Samples 0 and 1 carry 96 bytes and sample 2 carries none. Being last, the empty chunk has no
  // later data to reveal that it went missing; only the index and the length can.
  for (long s = 0; s < 3; ++s)
    ASSERT_EQ(stream->Write(s, 1, data.data(), s == 2 ? 0 : 96, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
  stream.Release();
  ASSERT_EQ(file.Release(), AVIERR_OK);

  const std::string bytes = testsupport::ReadFile(out);
  // Searched from the end because the index follows the chunk data.
  const std::size_t idx1 = bytes.rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  // The size field comes right after the id. An index entry takes 16 bytes, so three chunks make
  // 48; leaving out the empty one would give 32.
  EXPECT_EQ(LoadU32(bytes, idx1 + 4), 3u * 16);
  ASSERT_EQ(FileOpen(&file, out, OF_SHARE_DENY_WRITE), AVIERR_OK);
  ASSERT_EQ(file.GetStream(&stream, GetParam().type, 0), AVIERR_OK);
  EXPECT_EQ(stream->Length(), 3);
  long got = -1, samples = -1;
  // The empty sample must read as present with 0 bytes, not as a position past the end.
  EXPECT_EQ(stream->Read(2, 1, nullptr, 0, &got, &samples), AVIERR_OK);
  EXPECT_EQ(got, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, EmptyLastChunk,
                         ::testing::Values(EmptyLastCase{"DroppedLastFrame", streamtypeVIDEO, 0},
                                           EmptyLastCase{"VbrAudioEndingEmpty", streamtypeAUDIO, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
