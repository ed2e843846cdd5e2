// libFuzzer target over the whole mix of a source in another container than AVI (MP4, MOV,
// Matroska, WebM, MPEG-TS, ...): the input is two choice bytes and a source file, written to a
// memory-backed file system and mixed by engine::RunMix without a picture's cost (a 4 × 3
// picture) into an output on the same file system:
//   byte 0  the output, modulo 4: AVI (uncompressed, the frames at a constant rate), MKV (Motion
//           JPEG), MP4 (MPEG-4), MOV (Motion JPEG); every one of them with the source's audio
//   byte 1  bits 0-1: the audio (first, all, none, first); bit 2: the second video stream
// The rest is the source; one that begins as an AVI does goes to the AVI reader (mix_fuzz's) and
// is not added to the corpus. The mix of a long source is stopped after kMaxFrames frames (or
// once its frames add up to kMaxPixels): a stop must be honoured at once.
// Whatever the source, the mix ends Done, Failed or (stopped here) Stopped, and:
// - Done or Stopped: FFmpeg's libavformat opens the output and reads exactly the video packets
//   the outcome says were written (the summary's count); the frames the source gave beyond the
//   output's were told (a note or a warning).
// - Failed: the outcome carries an error with a message.
// - Always: the source is left as it was, every notice has a message, frames and audio chunks
//   are announced in order, and no fill of a gap outlives a stop.
// A broken invariant aborts, which libFuzzer reports as a crash.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/mix_engine.h"
#include "fuzz_workspace.h"
#include "platform/codec/compressors.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/imaging/bitmap.h"
#include "platform/media/containers.h"
#include "platform/media/video_source.h"

namespace {

using fuzzworkspace::Check;
using fuzzworkspace::FileBytes;
using fuzzworkspace::RemoveFilesIn;

constexpr std::size_t kChoiceBytes = 2;
// What one input may cost: frames past these are stopped (each frame counts 4096 pixels for
// what it costs whatever its size).
constexpr long kMaxFrames = 150;
constexpr std::int64_t kMaxPixels = std::int64_t{320} * 240 * 60;
constexpr std::int64_t kCostOfAFrame = 4096;

std::string g_dir;
std::shared_ptr<const imaging::Bitmap> g_picture;
bool g_verbose = false;  // CONTAINER_FUZZ_VERBOSE=1: each outcome on standard error

std::shared_ptr<const imaging::Bitmap> MakePicture() {
  std::unique_ptr<imaging::Bitmap> bitmap;
  if (imaging::Bitmap::FromScan0(4, 3, 0, imaging::PixelFormat32bppARGB, nullptr, &bitmap) != imaging::Ok) std::abort();
  imaging::BitmapData rows;
  if (bitmap->LockBits({0, 0, 4, 3}, imaging::ImageLockModeWrite, imaging::PixelFormat32bppARGB, &rows) != imaging::Ok)
    std::abort();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = rows.scan0 + y * rows.stride + 4 * x;
      p[0] = static_cast<std::uint8_t>(60 * x);
      p[1] = static_cast<std::uint8_t>(200 - 60 * y);
      p[2] = 90;
      p[3] = static_cast<std::uint8_t>(40 + 50 * x);
    }
  bitmap->UnlockBits(&rows);
  return std::shared_ptr<const imaging::Bitmap>(std::move(bitmap));
}

codec::CompressOptions Options(const char* fourcc) {
  codec::CompressOptions options;
  if (*fourcc) {
    options.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
    options.fccHandler = avi::MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    options.dwQuality = codec::kDefaultQuality;
    options.dwFlags = codec::AVICOMPRESSF_VALID;
  }
  options.threads = 1;  // one core for the fuzzer
  return options;
}

struct Output {
  media::Container container;
  const char* fourcc;
  const char* name;
};
constexpr Output kOutputs[] = {
    {media::Container::Avi, "", "output.avi"},
    {media::Container::Mkv, "MJPG", "output.mkv"},
    {media::Container::Mp4, "FMP4", "output.mp4"},
    {media::Container::Mov, "MJPG", "output.mov"},
};

struct Observer : engine::MixObserver {
  std::atomic<std::uint8_t>* running = nullptr;
  long lastFrame = 0, lastChunk = 0, frameSize = 0;
  std::int64_t pixels = 0;
  bool stopped = false, told = false;
  void OnFrame(long n, long total) override {
    Check(n == lastFrame + 1 && n <= total, "frames are announced in order, within the total");
    Check(!stopped, "no frame after a stop");
    lastFrame = n;
    pixels += frameSize + kCostOfAFrame;
    if (n >= kMaxFrames || pixels > kMaxPixels) Stop();
  }
  void OnAudioChunk(long n) override {
    Check(n > lastChunk && (lastChunk == 0 || n == lastChunk + 1), "audio chunks are announced in order");
    Check(!stopped, "no audio chunk after a stop");
    lastChunk = n;
    if (n >= 4 * kMaxFrames) Stop();
  }
  void OnNotice(const platform::Error& notice, engine::NoticeKind) override {
    Check(!notice.message().empty(), "a notice says what it is");
    told = true;
    if (g_verbose) std::fprintf(stderr, "notice: %s\n", notice.message().c_str());
  }
  void Stop() {
    stopped = true;
    *running = 0;
  }
};

// The video packets libavformat reads from the output; -1 when it does not open it.
long VideoPackets(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return -1;
  long packets = -1;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    packets = 0;
    int video = -1;
    for (unsigned i = 0; i < context->nb_streams && video < 0; ++i)
      if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == video && packet->size > 0) ++packets;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&context);
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory-backed file system, one folder per fuzzing process (fork mode runs several).
  g_dir = fuzzworkspace::Folder("kelvane-container-fuzz-");
  g_verbose = std::getenv("CONTAINER_FUZZ_VERBOSE") != nullptr;
  codec::InstallLibraryLog();  // FFmpeg's lines stay quiet
  g_picture = MakePicture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kChoiceBytes + 12) return -1;
  const std::string source(reinterpret_cast<const char*>(data) + kChoiceBytes, size - kChoiceBytes);
  if (source.compare(0, 4, "RIFF") == 0 && source.compare(8, 4, "AVI ") == 0) return -1;  // mix_fuzz's
  const Output& output = kOutputs[data[0] % 4];
  std::atomic<std::uint8_t> running{1};
  engine::MixRequest request;
  request.sourcePath = g_dir + "/source";
  request.outputPath = g_dir + "/" + output.name;
  request.outputMustBeNew = true;
  request.picture = g_picture;
  request.compression = Options(output.fourcc);
  request.container = output.container;
  constexpr engine::MixRequest::Audio kAudio[] = {engine::MixRequest::Audio::First, engine::MixRequest::Audio::All,
                                                  engine::MixRequest::Audio::None, engine::MixRequest::Audio::First};
  request.audio = kAudio[data[1] & 3];
  request.videoStream = (data[1] >> 2) & 1;
  request.running = &running;

  RemoveFilesIn(g_dir);
  {
    std::ofstream out(request.sourcePath, std::ios::binary);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
    if (!out) std::abort();
  }
  // Frames larger than 640 × 480 would take long whatever their number: not mixed here.
  long frameSize = 0;
  {
    platform::Result<std::unique_ptr<media::VideoSource>> video = media::VideoSource::Open(request.sourcePath, request.videoStream);
    if (video && *video) {
      const media::VideoFacts& facts = (*video)->Facts();
      if (facts.width > 640 || facts.height > 480) {
        RemoveFilesIn(g_dir);
        return -1;
      }
      frameSize = facts.width * facts.height;
    }
  }
  Observer observer;
  observer.running = &running;
  observer.frameSize = frameSize;
  const engine::MixOutcome outcome = engine::RunMix(request, observer);
  if (g_verbose)
    std::fprintf(stderr, "mix: %s, frames %ld written, %ld total, repeated %ld, left out %ld, audio chunks %ld%s%s%s\n",
                 outcome.status == engine::MixStatus::Done      ? "done"
                 : outcome.status == engine::MixStatus::Stopped ? "stopped"
                                                                : "failed",
                 outcome.framesWritten, outcome.framesTotal, outcome.framesRepeated, outcome.framesDropped,
                 outcome.audioChunks, outcome.audioCopied ? " (copied)" : "", outcome.error ? ": " : "",
                 outcome.error ? outcome.error->message().c_str() : "");
  Check(FileBytes(request.sourcePath) == source, "the source is left as it was");
  Check(outcome.status != engine::MixStatus::Stopped || observer.stopped, "only a stop stops the mix");
  if (outcome.status == engine::MixStatus::Failed) {
    Check(outcome.error.has_value() && !outcome.error->message().empty(), "a failed mix says why");
  } else {
    Check(!outcome.error.has_value(), "a mix that is not failed carries no error");
    const long packets = VideoPackets(request.outputPath);
    Check(packets >= 0, "FFmpeg opens the output");
    Check(packets == outcome.framesWritten, "the output holds the frames the mix says it wrote");
    Check(outcome.framesRepeated + outcome.framesDropped == 0 || observer.told, "frames repeated or left out are told");
    Check(!outcome.audioCut || outcome.warnings > 0, "audio cut short is told");
  }
  RemoveFilesIn(g_dir);
  return 0;
}
