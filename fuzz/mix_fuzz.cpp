// libFuzzer target over the whole mix: the input is a source AVI, mixed by engine::RunMix with a
// small fixed picture into a new output on a memory-backed file system, with the compressor and
// the placement chosen by the input's first bytes:
//   byte 0  the compressor: uncompressed, HuffYUV, Motion JPEG, MPEG-4 (FMP4, xvid: those
//           installed), modulo their count
//   byte 1  the anchor (modulo 5); bytes 2, 3: the margins, signed (partly or wholly outside)
//   byte 4  the opacity, modulo 101
//   byte 5  below 128: the picture's width in pixels (0: its own); from 128: a share of the
//           frame's width, (byte - 128) per cent (128: its own)
// and the rest is the source file, which begins as an AVI does (RIFF, then AVI): other files go
// to FFmpeg's demuxers, whose own fuzzing is FFmpeg's, and are not added to the corpus.
// Whatever the source, the mix ends Done or Failed, and:
// - Done: our reader opens the output; its video stream has exactly the frames the mix says it
//   wrote; its audio stream holds the bytes of the source's first audio stream that the copy
//   walked (all of them when the outcome says the audio was copied, the first audioChunks
//   chunks when it was cut short), read back as the copy reads; FFmpeg's libavformat opens the
//   output and reads as many video packets as frames were written, and the audio's bytes.
// - Failed: the outcome carries an error with a message.
// - Done with fewer frames than the source has, or with its audio cut short: a warning said so.
// - Always: the source is left as it was, and every notice has a message.
// A broken invariant aborts, which libFuzzer reports as a crash.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/mix_engine.h"
#include "fuzz_workspace.h"
#include "platform/avi/avi_file.h"
#include "platform/codec/compressors.h"
#include "platform/codec/ffmpeg_log.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/imaging/bitmap.h"

namespace {

using fuzzworkspace::Check;
using fuzzworkspace::FileBytes;
using fuzzworkspace::RemoveFilesIn;

constexpr std::size_t kChoiceBytes = 6;

// Sources whose mix would take more than a moment are not mixed: a frame larger than
// 640 × 480, or more pixels in all frames than a few seconds of 320 × 240 (each frame also
// counts 4096 pixels for what it costs whatever its size). The decoder's own caps (16384 a
// side, 64 megapixels) bound memory, not time; a real 2-second clip stays far below these.
constexpr std::int64_t kMaxWidth = 640, kMaxHeight = 480;
constexpr std::int64_t kMaxPixelsInAllFrames = std::int64_t{320} * 240 * 100;
constexpr std::int64_t kCostOfAFrame = 4096;

std::string g_dir;
std::vector<codec::CompressOptions> g_compressors;
std::shared_ptr<const imaging::Bitmap> g_picture;
bool g_verbose = false;  // MIX_FUZZ_VERBOSE=1: each outcome on standard error (MIX_FUZZ_KEEP=FILE: the output)

// 6 × 5 pixels, straight alpha from transparent to opaque, colours that change both ways.
std::shared_ptr<const imaging::Bitmap> MakePicture() {
  std::unique_ptr<imaging::Bitmap> bitmap;
  if (imaging::Bitmap::FromScan0(6, 5, 0, imaging::PixelFormat32bppARGB, nullptr, &bitmap) != imaging::Ok) std::abort();
  imaging::BitmapData rows;
  if (bitmap->LockBits({0, 0, 6, 5}, imaging::ImageLockModeWrite, imaging::PixelFormat32bppARGB, &rows) != imaging::Ok)
    std::abort();
  for (int y = 0; y < 5; ++y) {
    std::uint8_t* p = rows.scan0 + y * rows.stride;
    for (int x = 0; x < 6; ++x) {
      p[4 * x + 0] = static_cast<std::uint8_t>(40 * x);
      p[4 * x + 1] = static_cast<std::uint8_t>(250 - 50 * y);
      p[4 * x + 2] = static_cast<std::uint8_t>(30 + 20 * (x + y));
      p[4 * x + 3] = static_cast<std::uint8_t>(std::min(255, 51 * x + 10 * y));
    }
  }
  bitmap->UnlockBits(&rows);
  return std::shared_ptr<const imaging::Bitmap>(std::move(bitmap));
}

codec::CompressOptions Options(avi::FourCC fourcc) {
  codec::CompressOptions options;
  if (fourcc != 0) {
    options.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
    options.fccHandler = fourcc;
    options.dwQuality = codec::kDefaultQuality;
    options.dwFlags = codec::AVICOMPRESSF_VALID;
  }
  options.threads = 1;  // one core for the fuzzer
  return options;
}

struct Observer : engine::MixObserver {
  long lastFrame = 0, lastChunk = 0;
  void OnFrame(long n, long total) override {
    Check(n == lastFrame + 1 && n <= total, "frames are announced in order, within the total");
    lastFrame = n;
  }
  void OnAudioChunk(long n) override {
    Check(n == lastChunk + 1, "audio chunks are announced in order");
    lastChunk = n;
  }
  void OnNotice(const platform::Error& notice, engine::NoticeKind) override {
    Check(!notice.message().empty(), "a notice says what it is");
    if (g_verbose) std::fprintf(stderr, "notice: %s\n", notice.message().c_str());
  }
};

// The first audio stream's chunks as the copy walks them: convenient reads from the stream's
// first sample, until one fails or holds no sample.
std::vector<std::string> AudioChunks(const std::string& path) {
  std::vector<std::string> chunks;
  avi::FileHandle file;
  avi::StreamHandle audio;
  if (avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK ||
      file.GetStream(&audio, avi::streamtypeAUDIO, 0) != avi::AVIERR_OK || !audio)
    return chunks;
  const long start = audio->Start(), end = start + audio->Length();
  for (long p = start; end > 0 && p < end;) {
    long bytes = 0, samples = 0;
    if (audio->Read(p, avi::AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples) != avi::AVIERR_OK || samples <= 0)
      break;
    std::string chunk(static_cast<std::size_t>(bytes), '\0');
    if (audio->Read(p, samples, chunk.data(), bytes, nullptr, nullptr) != avi::AVIERR_OK) break;
    chunks.push_back(std::move(chunk));
    p += samples;
  }
  return chunks;
}

std::string Joined(const std::vector<std::string>& chunks, std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count && i < chunks.size(); ++i) all += chunks[i];
  return all;
}

// What libavformat reads from the output: its video packets, and its audio's bytes.
struct FfmpegView {
  bool opened = false;
  long videoPackets = 0;
  bool hasAudio = false;
  std::string audio;
};

FfmpegView ReadWithFfmpeg(const std::string& path) {
  FfmpegView view;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), av_find_input_format("avi"), nullptr) < 0) return view;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    view.opened = true;
    int video = -1, audio = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVMediaType type = context->streams[i]->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_VIDEO && video < 0) video = static_cast<int>(i);
      if (type == AVMEDIA_TYPE_AUDIO && audio < 0) audio = static_cast<int>(i);
    }
    view.hasAudio = audio >= 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == video) ++view.videoPackets;
      if (packet->stream_index == audio) view.audio.append(reinterpret_cast<const char*>(packet->data), packet->size);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&context);
  return view;
}

// Whether the source is small enough to be mixed here (see kMaxWidth).
bool WithinBudget(const std::string& path) {
  avi::FileHandle file;
  avi::StreamHandle video;
  if (avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE) != avi::AVIERR_OK ||
      file.GetStream(&video, avi::streamtypeVIDEO, 0) != avi::AVIERR_OK || !video)
    return true;  // the mix fails at once
  gdi::BitmapInfoHeader format{};
  long size = sizeof format;
  if (video->ReadFormat(video->Start(), &format, &size) != avi::AVIERR_OK) return true;
  const std::int64_t width = std::abs(std::int64_t{format.biWidth}), height = std::abs(std::int64_t{format.biHeight});
  if (width > kMaxWidth || height > kMaxHeight) return false;
  return video->Length() * (width * height + kCostOfAFrame) <= kMaxPixelsInAllFrames;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory-backed file system, one folder per fuzzing process (fork mode runs several).
  g_dir = fuzzworkspace::Folder("kelvane-mix-fuzz-");
  g_verbose = std::getenv("MIX_FUZZ_VERBOSE") != nullptr;
  codec::InstallLibraryLog();  // FFmpeg's lines (ours and libavformat's here) stay quiet

  g_picture = MakePicture();
  g_compressors.push_back(Options(0));
  for (const codec::CompressorInfo& c : codec::InstalledCompressors())
    for (const char* fourcc : {"HFYU", "MJPG", "FMP4", "xvid"})
      if (c.fccHandler == avi::MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]))
        g_compressors.push_back(Options(c.fccHandler));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kChoiceBytes) return 0;
  engine::MixRequest request;
  request.sourcePath = g_dir + "/source.avi";
  request.outputPath = g_dir + "/output.avi";
  request.outputMustBeNew = true;
  request.picture = g_picture;
  request.compression = g_compressors[data[0] % g_compressors.size()];
  engine::Placement& placement = request.placement;
  placement.anchor = static_cast<engine::Anchor>(data[1] % 5);
  placement.marginX = static_cast<std::int8_t>(data[2]);
  placement.marginY = static_cast<std::int8_t>(data[3]);
  placement.opacityPercent = data[4] % 101;
  if (data[5] < 128) placement.pictureWidth = data[5];
  else placement.pictureWidthPercent = data[5] - 128;

  const std::string source(reinterpret_cast<const char*>(data) + kChoiceBytes, size - kChoiceBytes);
  if (source.size() < 12 || source.compare(0, 4, "RIFF") != 0 || source.compare(8, 4, "AVI ") != 0)
    return -1;  // not an AVI: the engine hands it to libavformat
  RemoveFilesIn(g_dir);
  {
    std::ofstream out(request.sourcePath, std::ios::binary);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
    if (!out) std::abort();
  }
  if (!WithinBudget(request.sourcePath)) {
    RemoveFilesIn(g_dir);
    return -1;  // not added to the corpus
  }

  Observer observer;
  const engine::MixOutcome outcome = engine::RunMix(request, observer);
  if (g_verbose)  // for a person looking at one input: what the mix made of it
    std::fprintf(stderr, "mix: %s, frames %ld of %ld, audio chunks %ld%s, %d warnings%s%s\n",
                 outcome.status == engine::MixStatus::Done ? "done" : "failed", outcome.framesWritten,
                 outcome.framesTotal, outcome.audioChunks, outcome.audioCopied ? " (copied)" : "", outcome.warnings,
                 outcome.error ? ": " : "", outcome.error ? outcome.error->message().c_str() : "");
  if (const char* keep = std::getenv("MIX_FUZZ_KEEP")) {  // a copy of the output, for a person to look at
    std::ofstream copy(keep, std::ios::binary);
    copy << FileBytes(request.outputPath);
  }
  Check(FileBytes(request.sourcePath) == source, "the source is left as it was");
  Check(outcome.framesWritten >= 0 && outcome.framesWritten <= outcome.framesTotal, "frames written are frames there");
  Check(outcome.status != engine::MixStatus::Stopped, "nothing stops the mix");
  if (outcome.status == engine::MixStatus::Failed) {
    Check(outcome.error.has_value() && !outcome.error->message().empty(), "a failed mix says why");
  } else {
    Check(!outcome.error.has_value(), "a mix that is done carries no error");
    Check(outcome.framesWritten == outcome.framesTotal || outcome.warnings > 0, "frames left out are told");
    Check(!outcome.audioCut || outcome.warnings > 0, "audio cut short is told");
    avi::FileHandle file;
    avi::StreamHandle video;
    Check(avi::FileOpen(&file, request.outputPath, avi::OF_SHARE_DENY_WRITE) == avi::AVIERR_OK, "our reader opens the output");
    Check(file.GetStream(&video, avi::streamtypeVIDEO, 0) == avi::AVIERR_OK && video, "the output has a video stream");
    Check(video->Length() == outcome.framesWritten, "the output has the frames the mix wrote");
    video.Release();
    file.Release();

    const std::vector<std::string> sourceAudio = AudioChunks(request.sourcePath);
    const std::string copied = Joined(AudioChunks(request.outputPath), SIZE_MAX);
    std::string expected;
    if (outcome.audioCopied) {
      expected = Joined(sourceAudio, SIZE_MAX);
    } else if (outcome.audioBegan) {
      expected = Joined(sourceAudio, static_cast<std::size_t>(outcome.audioChunks));
    }
    Check(copied == expected, "the output's audio is the source's audio the copy walked");

    const FfmpegView ffmpeg = ReadWithFfmpeg(request.outputPath);
    Check(ffmpeg.opened, "FFmpeg opens the output");
    Check(ffmpeg.videoPackets == outcome.framesWritten, "FFmpeg reads every frame written");
    Check(ffmpeg.audio == expected, "FFmpeg reads the audio copied");
  }
  RemoveFilesIn(g_dir);
  return 0;
}
