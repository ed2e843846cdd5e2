// Interleaving: a new file told the chunks of a stream that will be added later leaves room for
// each beside the frames of its time; the stream, added after the video, fills that room, as the
// mix does with the source's audio (the mix itself writes the files here). The judges are
// readers that share no code with ours: ffprobe (chunk positions and bytes), GStreamer's
// avidemux reading from a pipe, where it cannot seek past a badly placed stream, and mplayer's
// own demuxer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "avi_mixed.h"
#include "avi_test_util.h"
#include "platform/avi/avi_file.h"
#include "platform/avi/avi_writer.h"
#include "support/avi_fixture.h"
#include "support/case_table.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace avi;
using namespace avitest;

std::string Source(const std::vector<std::string>& tail) {
  return testsupport::MakeClip({{"testsrc=size=64x48:rate=25", testsupport::kTone440}, tail});
}

struct Packet {
  int stream;
  long pos;
  double time;
  long size;
};

// Every packet as ffprobe demuxes it, in file order.
std::vector<Packet> PacketsInFileOrder(const std::string& path) {
  auto r = testsupport::RunOk({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pos,pts_time,size",
                               "-of", "csv=p=0", path});
  std::vector<Packet> packets;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    Packet p{};
    std::string field[4];
    std::istringstream cells(line);
    for (auto& f : field) std::getline(cells, f, ',');
    p.stream = std::stoi(field[0]);
    p.time = field[1] == "N/A" ? 0 : std::stod(field[1]);
    p.size = std::stol(field[2]);
    p.pos = std::stol(field[3]);
    packets.push_back(p);
  }
  std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
  return packets;
}

// How far back in time the file goes at worst, read front to back (0: never).
double LargestStepBack(const std::vector<Packet>& packets) {
  double latest = -1e9, worst = 0;
  for (const Packet& p : packets) {
    worst = std::max(worst, latest - p.time);
    latest = std::max(latest, p.time);
  }
  return worst;
}

struct Piped {
  bool finished = false;
  std::string video, audio;  // what each branch delivered, back to back
};

// GStreamer's avidemux reading the file from a pipe: it cannot seek, so it plays a file only as
// far as its streams lie together (a queue stalls when one stream runs far ahead).
// A file whose room for the audio was left unfilled (a Stop) is read from the file instead:
// avidemux reading from a pipe loses a frame after some JUNK chunks that end past the piece it
// holds (GStreamer 1.22), a fault of its own that any JUNK in a movi list meets.
Piped ReadFromPipe(const std::string& path, const testsupport::TempDir& dir, bool withAudio, int timeout = 120,
                   bool seekable = false) {
  const std::string video = dir.File("piped_video"), audio = dir.File("piped_audio");
  std::remove(video.c_str());
  std::remove(audio.c_str());
  const std::string source = seekable ? "gst-launch-1.0 -q filesrc location='" + path + "'"
                                      : "cat '" + path + "' | gst-launch-1.0 -q fdsrc fd=0";
  std::string pipeline = source + " ! avidemux name=d d.video_0 ! queue ! filesink location='" + video + "'";
  if (withAudio) pipeline += " d.audio_0 ! queue ! filesink location='" + audio + "'";
  auto r = testsupport::Run({"sh", "-c", pipeline}, timeout);
  Piped piped;
  piped.finished = !r.timedOut && r.exitCode == 0;
  if (testsupport::FileSize(video) >= 0) piped.video = testsupport::ReadFile(video);
  if (testsupport::FileSize(audio) >= 0) piped.audio = testsupport::ReadFile(audio);
  return piped;
}

std::uint32_t MainHeaderFlags(const std::string& bytes) {
  const std::size_t avih = bytes.find("avih");
  return avih == std::string::npos ? 0 : LoadU32(bytes, avih + 8 + 12);
}
constexpr std::uint32_t kIsInterleaved = 0x100;

// The idx1 entries' offsets (relative to movi), as listed.
std::vector<std::uint32_t> Idx1Offsets(const std::string& bytes) {
  std::vector<std::uint32_t> offsets;
  const std::size_t idx1 = bytes.find("idx1");
  if (idx1 == std::string::npos) return offsets;
  const std::uint32_t size = LoadU32(bytes, idx1 + 4);
  for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + size; e += 16) offsets.push_back(LoadU32(bytes, e + 8));
  return offsets;
}

long VideoPackets(const std::vector<Packet>& packets) {
  return std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.stream == 0; });
}

// mplayer's own demuxer names a file whose streams lie apart.
std::string MplayerComplaint(const std::string& path) {
  auto r = testsupport::Run({"mplayer", "-msglevel", "all=4", "-vo", "null", "-ao", "null",
                             "-benchmark", "-nocache", path},
                            120);
  for (const char* text : {"NON-INTERLEAVED", "Badly interleaved"})
    if (r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos) return text;
  return "";
}

struct InterleaveCase {
  const char* name;
  std::vector<std::string> tail;  // ffmpeg's arguments after the two inputs
};

const InterleaveCase kAudioCases[] = {
    {"Pcm", {"-t", "4", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}},
    {"Mp3", {"-t", "4", "-c:v", "mjpeg", "-c:a", "libmp3lame", "-b:a", "64k"}},
    {"Mp3Vbr", {"-t", "4", "-c:v", "mjpeg", "-c:a", "libmp3lame", "-q:a", "4"}},
    {"Adpcm", {"-t", "4", "-c:v", "mjpeg", "-c:a", "adpcm_ima_wav"}},
    // The audio goes on for two seconds after the last frame: it follows the video.
    {"AudioLongerThanVideo", {"-t", "4", "-frames:v", "50", "-c:v", "mjpeg", "-c:a", "pcm_s16le"}},
};

// Four seconds of Motion JPEG and PCM; the same with raw frames, large enough for several RIFFs
// once their size is lowered.
std::string PcmSource() { return Source(testsupport::CaseNamed(kAudioCases, "Pcm").tail); }
std::string RawPcmSource() { return Source({"-t", "4", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"}); }
void PrintTo(const InterleaveCase& c, std::ostream* os) { *os << c.name; }

// The mix of `source` into `out`, its frames in Motion JPEG unless asked otherwise, done or stopped
// as asked.
void Mix(const std::string& source, const std::string& out, MixAsked asked = {"MJPG"}) {
  const engine::MixOutcome mixed = Mixed(source, out, asked);
  const bool stopAsked = asked.stopAfterFrames >= 0 || asked.stopAfterChunks >= 0;
  EXPECT_EQ(mixed.status, stopAsked ? engine::MixStatus::Stopped : engine::MixStatus::Done)
      << (mixed.error ? mixed.error->message() : "");
}

// The mix's video with all of the source's audio after it: the layout without a plan.
void MixAppended(const std::string& source, const std::string& out) {
  Mix(source, out, {"MJPG", engine::MixRequest::Audio::None});
  EXPECT_EQ(AddStream(source, out, streamtypeAUDIO), AVIERR_OK);
}

class Interleaved : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(Interleaved, AudioLiesWithTheFramesOfItsTime) {
  const std::string source = Source(GetParam().tail);
  testsupport::TempDir dir;
  const std::string out = dir.File("out.avi"), appended = dir.File("appended.avi");
  Mix(source, out);
  // The layout without a plan, all the audio after the video, for comparison.
  MixAppended(source, appended);

  EXPECT_TRUE(testsupport::AudioBytes(out) == testsupport::AudioBytes(source));
  const auto packets = PacketsInFileOrder(out);
  // Every frame of the source, its dropped ones (ffmpeg leaves two for MP3's delay) repeated.
  const long frames = ProbeStreams(source).at(0).GetLong("nb_frames");
  EXPECT_EQ(VideoPackets(packets), frames);
  EXPECT_LE(LargestStepBack(packets), 1.0 / 25 + 1e-6);  // no audio chunk lies more than a frame late
  EXPECT_GT(LargestStepBack(PacketsInFileOrder(appended)), 1.0);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.front().stream, 0) << "the file begins with frame 0, the audio of its time after it";

  const std::string bytes = testsupport::ReadFile(out);
  EXPECT_TRUE(MainHeaderFlags(bytes) & kIsInterleaved);
  EXPECT_FALSE(MainHeaderFlags(testsupport::ReadFile(appended)) & kIsInterleaved);
  const auto offsets = Idx1Offsets(bytes);
  EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
  // The room left for the audio is the audio: the file is no bigger than with it appended.
  EXPECT_LE(static_cast<long long>(bytes.size()), testsupport::FileSize(appended));

  const Piped piped = ReadFromPipe(out, dir, true);
  EXPECT_TRUE(piped.finished);
  EXPECT_EQ(piped.video.size(), StreamPayload(out, "0:v:0").size());
  EXPECT_TRUE(piped.audio == testsupport::AudioBytes(source)) << piped.audio.size() << " bytes";
  EXPECT_EQ(MplayerComplaint(out), "");
}

INSTANTIATE_TEST_SUITE_P(Audio, Interleaved, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Today's file, appended, fails the pipe: the judge can tell the two apart.
TEST(Interleaved, TheAppendedLayoutStallsAPipeAndMplayerNamesIt) {
  const std::string source = PcmSource();
  testsupport::TempDir dir;
  const std::string appended = dir.File("appended.avi");
  MixAppended(source, appended);
  const Piped piped = ReadFromPipe(appended, dir, true, 30);
  EXPECT_FALSE(piped.finished && piped.audio == testsupport::AudioBytes(source));
  EXPECT_NE(MplayerComplaint(appended), "");
}

// With an empty plan, the file is written as without one, byte for byte.
TEST(Interleaved, AnEmptyPlanChangesNothing) {
  testsupport::TempDir dir;
  const std::string plain = dir.File("plain.avi"), planned = dir.File("planned.avi");
  const std::string frame(8 * 4 * 3, 'v');
  for (const std::string& path : {plain, planned}) {
    FileHandle file;
    StreamHandle stream;
    ASSERT_EQ(CreateVideoFile(path, VideoHeader(25), 8, 4, &file, &stream), AVIERR_OK);
    if (path == planned) {
      EXPECT_EQ(file.PlanStream(AudioHeader(8000, 2), {}), AVIERR_OK);
    }
    for (long f = 0; f < 5; ++f)
      ASSERT_EQ(stream->Write(f, 1, frame.data(), static_cast<long>(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                AVIERR_OK);
    stream.Release();
    ASSERT_EQ(file.Release(), AVIERR_OK);
  }
  EXPECT_EQ(testsupport::ReadFile(planned), testsupport::ReadFile(plain));
  // PlanStream is for new files before their first chunk only.
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, plain, OF_WRITE), AVIERR_OK);
  EXPECT_EQ(file.PlanStream(AudioHeader(8000, 2), {{0, 100}}), AVIERR_UNSUPPORTED);
}

// A Stop during the video: the audio is never added, the room left for it stays JUNK, which
// every reader skips. A Stop during the audio: the chunks copied so far, the rest JUNK.
TEST(Interleaved, StopsLeaveCompleteFiles) {
  const std::string source = PcmSource();
  testsupport::TempDir dir;
  const std::string videoOnly = dir.File("video_only.avi"), partAudio = dir.File("part_audio.avi");
  Mix(source, videoOnly, {"MJPG", engine::MixRequest::Audio::First, 40});
  auto packets = PacketsInFileOrder(videoOnly);
  EXPECT_EQ(VideoPackets(packets), 40);
  EXPECT_EQ(static_cast<long>(packets.size()), 40);
  Piped piped = ReadFromPipe(videoOnly, dir, false, 120, true);
  EXPECT_TRUE(piped.finished);
  EXPECT_EQ(piped.video.size(), StreamPayload(videoOnly, "0:v:0").size());
  EXPECT_TRUE(MainHeaderFlags(testsupport::ReadFile(videoOnly)) & kIsInterleaved);

  Mix(source, partAudio, {"MJPG", engine::MixRequest::Audio::First, -1, 10});
  const std::string all = testsupport::AudioBytes(source), part = testsupport::AudioBytes(partAudio);
  ASSERT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), all.size());
  EXPECT_TRUE(part == all.substr(0, part.size()));
  packets = PacketsInFileOrder(partAudio);
  EXPECT_EQ(VideoPackets(packets), 100);
  EXPECT_EQ(static_cast<long>(packets.size()), 110);
  EXPECT_LE(LargestStepBack(packets), 1.0 / 25 + 1e-6);
  piped = ReadFromPipe(partAudio, dir, true, 120, true);
  EXPECT_TRUE(piped.finished);
  EXPECT_EQ(piped.video.size(), StreamPayload(partAudio, "0:v:0").size());
  EXPECT_TRUE(piped.audio == part) << piped.audio.size() << " bytes of " << part.size();
}

// Audio in big chunks (10 s of PCM each, 1.9 MB): a file that began with such a chunk kept
// ffprobe from finding the video's pixel format within its default probe size, and mplayer
// called it non-interleaved. It begins with frame 0.
TEST(Interleaved, BigAudioChunksComeAfterTheFirstFrame) {
  const std::string source = testsupport::MakeClip(
      {{"testsrc=size=64x48:rate=25", "sine=frequency=440:sample_rate=48000"},
       {"-t", "12", "-af", "aformat=channel_layouts=stereo,asetnsamples=n=480000", "-c:v", "mjpeg", "-pix_fmt",
        "yuvj420p", "-c:a", "pcm_s16le"}});
  testsupport::TempDir dir;
  const std::string out = dir.File("out.avi");
  Mix(source, out);
  const auto packets = PacketsInFileOrder(out);
  ASSERT_GT(packets.size(), 2u);
  EXPECT_EQ(packets[0].stream, 0);
  EXPECT_EQ(packets[1].stream, 1) << "the first audio chunk follows the frame of its time";
  auto pixelFormat = [](const std::string& path) {
    return testsupport::RunOk({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt",
                               "-of", "csv=p=0", path})
        .out;
  };
  EXPECT_EQ(pixelFormat(out), pixelFormat(source));
  EXPECT_TRUE(testsupport::AudioBytes(out) == testsupport::AudioBytes(source));
}

// An audio stream that starts a second late (dwStart) lies after the frame shown at that second:
// the frames of the first second, then the frame at 1.0 s, then the audio that starts with it.
TEST(Interleaved, AudioThatStartsLateFollowsItsTime) {
  const std::string original = PcmSource();
  testsupport::TempDir dir;
  const std::string source = dir.File("late.avi"), out = dir.File("out.avi");
  // The source with its audio stream's start moved to one second.
  testsupport::AviStream audio = StreamOf(original, streamtypeAUDIO);
  audio.header.dwStart = audio.header.dwRate / audio.header.dwScale;
  testsupport::WriteAvi(source, {StreamOf(original, streamtypeVIDEO), audio});
  Mix(source, out);
  const auto packets = PacketsInFileOrder(out);
  EXPECT_LE(LargestStepBack(packets), 1.0 / 25 + 1e-6);
  const auto firstAudio = std::find_if(packets.begin(), packets.end(), [](const Packet& p) { return p.stream == 1; });
  ASSERT_NE(firstAudio, packets.end());
  EXPECT_NEAR(firstAudio->time, 1.0, 1e-6);
  EXPECT_EQ(std::count_if(packets.begin(), firstAudio, [](const Packet& p) { return p.stream == 0; }), 26);
  EXPECT_TRUE(testsupport::AudioBytes(out) == testsupport::AudioBytes(source));
  const Piped piped = ReadFromPipe(out, dir, true);
  EXPECT_TRUE(piped.finished);
  EXPECT_EQ(piped.video.size(), StreamPayload(out, "0:v:0").size());
}

class RiffLimit {
 public:
  explicit RiffLimit(std::uint64_t bytes) { AviWriter::SetMaxRiffBytesForTesting(bytes); }
  ~RiffLimit() { AviWriter::SetMaxRiffBytesForTesting(0); }
};

// The RIFF lists one after the other: offset and end.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Riffs(const std::string& bytes) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> riffs;
  for (std::uint64_t at = 0; at + 12 <= bytes.size() && bytes.compare(at, 4, "RIFF") == 0;) {
    const std::uint64_t size = LoadU32(bytes, at + 4);
    riffs.emplace_back(at, at + 8 + size + (size & 1));
    at = riffs.back().second;
  }
  return riffs;
}

// An OpenDML file: every RIFF holds the audio of its time and indexes it (ix01, and idx1 in
// the first), and both indexes list the chunks in file order.
TEST(Interleaved, EveryRiffOfAnOpenDmlFileHoldsItsAudio) {
  RiffLimit lowered(256 * 1024);
  const std::string source = RawPcmSource();
  testsupport::TempDir dir;
  const std::string out = dir.File("odml.avi");
  Mix(source, out, {""});

  const std::string bytes = testsupport::ReadFile(out);
  const auto riffs = Riffs(bytes);
  ASSERT_GE(riffs.size(), 3u);
  EXPECT_EQ(riffs.back().second, bytes.size());
  const auto packets = PacketsInFileOrder(out);
  for (const auto& [begin, end] : riffs) {
    const std::string riff = bytes.substr(begin, end - begin);
    EXPECT_NE(riff.find("01wb"), std::string::npos) << "RIFF at " << begin;
    EXPECT_NE(riff.find("ix01"), std::string::npos) << "RIFF at " << begin;
    long audio = 0;
    for (const Packet& p : packets)
      if (p.stream == 1 && static_cast<std::uint64_t>(p.pos) >= begin && static_cast<std::uint64_t>(p.pos) < end)
        ++audio;
    EXPECT_GT(audio, 0) << "RIFF at " << begin;
  }
  EXPECT_EQ(VideoPackets(packets), 100);
  EXPECT_LE(LargestStepBack(packets), 1.0 / 25 + 1e-6);
  EXPECT_TRUE(testsupport::AudioBytes(out) == testsupport::AudioBytes(source));
  const auto offsets = Idx1Offsets(bytes);
  EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
  EXPECT_TRUE(MainHeaderFlags(bytes) & kIsInterleaved);

  // Our reader, by the OpenDML indexes: every chunk in order, and where ffprobe sees it.
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, out, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle audio;
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  FileHandle in;
  ASSERT_EQ(FileOpen(&in, source, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle sourceAudio;
  ASSERT_EQ(in.GetStream(&sourceAudio, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_TRUE(ReadByConvenientChunks(audio) == ReadByConvenientChunks(sourceAudio));

  const Piped piped = ReadFromPipe(out, dir, true);
  EXPECT_TRUE(piped.finished);
  EXPECT_EQ(piped.video.size(), StreamPayload(out, "0:v:0").size());
  EXPECT_TRUE(piped.audio == testsupport::AudioBytes(source)) << piped.audio.size() << " bytes";
}

// A Stop during the audio of an OpenDML file: the RIFFs the copy did not reach keep their JUNK,
// the ones it reached index what they got.
TEST(Interleaved, AStopDuringTheAudioOfAnOpenDmlFile) {
  RiffLimit lowered(256 * 1024);
  const std::string source = RawPcmSource();
  testsupport::TempDir dir;
  const std::string out = dir.File("odml_stopped.avi");
  Mix(source, out, {"", engine::MixRequest::Audio::First, -1, 30});
  const std::string all = testsupport::AudioBytes(source), part = testsupport::AudioBytes(out);
  ASSERT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), all.size());
  EXPECT_TRUE(part == all.substr(0, part.size()));
  const auto packets = PacketsInFileOrder(out);
  EXPECT_EQ(VideoPackets(packets), 100);
  const Piped piped = ReadFromPipe(out, dir, true);
  EXPECT_TRUE(piped.finished);
  EXPECT_EQ(piped.video.size(), StreamPayload(out, "0:v:0").size());
  EXPECT_TRUE(piped.audio == part) << piped.audio.size() << " bytes of " << part.size();
}

// Adds to the completed file `path` an 8 kHz 16-bit mono PCM stream of `info` whose chunks are the
// plan's, each `chunkBytes` of a letter of its own; returns what was written, back to back.
std::string AddPlannedPcm(const std::string& path, const StreamInfo& info, const std::vector<PlannedChunk>& plan,
                          std::uint32_t chunkBytes) {
  std::string written;
  FileHandle file;
  EXPECT_EQ(FileOpen(&file, path, OF_WRITE), AVIERR_OK);
  StreamHandle audio;
  EXPECT_EQ(file.CreateStream(&audio, info), AVIERR_OK);
  if (!audio) return written;
  const std::string pcm = PcmFormat(1, 8000, 16);
  EXPECT_EQ(audio->SetFormat(0, pcm.data(), static_cast<long>(pcm.size())), AVIERR_OK);
  for (const PlannedChunk& c : plan) {
    const std::string chunk(chunkBytes, static_cast<char>('a' + written.size() / chunkBytes % 26));
    EXPECT_EQ(audio->Write(static_cast<long>(c.firstSample), static_cast<long>(chunkBytes / 2), chunk.data(),
                           static_cast<long>(chunkBytes), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_OK)
        << "chunk at " << c.firstSample;
    written += chunk;
  }
  audio.Release();
  EXPECT_EQ(file.Release(), AVIERR_OK);
  return written;
}

// Audio that outlasts a RIFF while one frame shows (a still picture over a long sound track):
// RIFFs then hold the room left for the audio and nothing else, no frame and so no index of
// the video; the room left for the audio's own index in such a RIFF was taken for room left
// for a chunk, and adding the audio failed at its second chunk. Found by the writer's fuzzer.
TEST(Interleaved, RiffsThatHoldOnlyRoomForTheAudioTakeIt) {
  RiffLimit lowered(64 * 1024);
  testsupport::TempDir dir;
  const std::string path = dir.File("still.avi");
  StreamInfo video = VideoHeader(1);
  video.dwScale = 60;  // one frame a minute
  const StreamInfo audioInfo = AudioHeader(8000, 2);
  constexpr std::uint32_t kChunkBytes = 8000;  // half a second
  std::vector<PlannedChunk> plan;
  for (long c = 0; c < 40; ++c) plan.push_back({c * kChunkBytes / 2, kChunkBytes});
  {
    FileHandle file;
    StreamHandle stream;
    ASSERT_EQ(CreateVideoFile(path, video, 16, 16, &file, &stream), AVIERR_OK);
    ASSERT_EQ(file.PlanStream(audioInfo, plan), AVIERR_OK);
    const std::string frame(16 * 16 * 3, 'v');
    for (int f = 0; f < 2; ++f)
      ASSERT_EQ(stream->Write(f, 1, frame.data(), static_cast<long>(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                AVIERR_OK);
    stream.Release();
    ASSERT_EQ(file.Release(), AVIERR_OK);
  }
  const long long videoSize = testsupport::FileSize(path);
  const std::string written = AddPlannedPcm(path, audioInfo, plan, kChunkBytes);
  const std::string bytes = testsupport::ReadFile(path);
  ASSERT_GE(Riffs(bytes).size(), 4u) << "the audio's room spans RIFFs of its own";
  EXPECT_LT(testsupport::FileSize(path) - videoSize, 4 * 1024) << "the audio went into the room left for it";
  FileHandle file;
  ASSERT_EQ(FileOpen(&file, path, OF_SHARE_DENY_WRITE), AVIERR_OK);
  StreamHandle audio;
  ASSERT_EQ(file.GetStream(&audio, streamtypeAUDIO, 0), AVIERR_OK);
  EXPECT_TRUE(ReadByConvenientChunks(audio) == written);
  EXPECT_TRUE(testsupport::AudioBytes(path) == written);
  EXPECT_EQ(VideoPackets(PacketsInFileOrder(path)), 2);
}

// One real file over 1 GiB: readers that know only the first RIFF find audio in it.
TEST(Interleaved, AFileOverOneGibibyteHasAudioInItsFirstRiff) {
  constexpr int kWidth = 640, kHeight = 480, kFrames = 1200, kRate = 25;
  constexpr std::size_t kFrameBytes = kWidth * kHeight * 3;
  testsupport::TempDir dir;
  if (const std::string why = NoRoomFor(3ull * 1024 * 1024 * 1024, dir.path()); !why.empty()) GTEST_SKIP() << why;

  StreamInfo audioInfo = AudioHeader(8000, 2);
  const std::uint32_t chunkBytes = 2 * 8000 / 5;  // a fifth of a second
  std::vector<PlannedChunk> plan;
  for (long c = 0; c < kFrames / kRate * 5; ++c) plan.push_back({c * chunkBytes / 2, chunkBytes});
  const std::string frame(kFrameBytes, 'v');
  const std::string path = dir.File("big.avi");
  {
    FileHandle file;
    StreamHandle video;
    ASSERT_EQ(CreateVideoFile(path, VideoHeader(kRate), kWidth, kHeight, &file, &video), AVIERR_OK);
    ASSERT_EQ(file.PlanStream(audioInfo, plan), AVIERR_OK);
    for (int f = 0; f < kFrames; ++f)
      ASSERT_EQ(video->Write(f, 1, frame.data(), kFrameBytes, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK) << f;
    video.Release();
    ASSERT_EQ(file.Release(), AVIERR_OK);
  }
  const long long videoSize = testsupport::FileSize(path);
  AddPlannedPcm(path, audioInfo, plan, chunkBytes);
  // Adding the audio wrote into the room left for it: only the indexes grew.
  EXPECT_LT(testsupport::FileSize(path) - videoSize, 64 * 1024);

  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char head[12];
  ASSERT_EQ(std::fread(head, 1, 12, f), 12u);
  const std::uint64_t firstRiff = 8 + LoadU32(std::string(head, 12), 4);
  std::fclose(f);
  EXPECT_LE(firstRiff, 1ull << 30);
  const auto packets = PacketsInFileOrder(path);
  long audioInFirst = 0, audioBytes = 0, video = 0;
  for (const Packet& p : packets) {
    if (p.stream == 0) ++video;
    if (p.stream != 1) continue;
    audioBytes += p.size;
    if (static_cast<std::uint64_t>(p.pos) < firstRiff) ++audioInFirst;
  }
  EXPECT_EQ(video, kFrames);
  EXPECT_EQ(audioBytes, static_cast<long>(plan.size() * chunkBytes));
  EXPECT_GT(audioInFirst, 0);
  // ffmpeg hands a long PCM chunk out in pieces, each with its own time: a chunk's later
  // pieces lie before frames that start earlier than they do.
  EXPECT_LE(LargestStepBack(packets), 0.2 + 1.0 / kRate + 1e-6);
}

}  // namespace
