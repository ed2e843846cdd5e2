// The codec services that work on threads of their own: a frame decoder that decodes the next
// sample ahead, and the compressing stream whose encoder runs beside the caller. They must give
// what their one-thread forms give, byte for byte, report failures at the right call and let
// go of everything when released. Run under ThreadSanitizer (label "threads").
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "codec_test_util.h"
#include "platform/codec/compressed_stream.h"
#include "platform/codec/compressors.h"
#include "platform/codec/frame_decoder.h"
#include "platform/codec/video_encoder.h"
#include "platform/codec/compressor_table.h"
#include "support/case_table.h"
#include "support/compress_options.h"
#include "support/fixtures.h"

namespace codec {
namespace {

using namespace codectest;

constexpr avi::FourCC F(const char (&s)[5]) { return avi::MakeFourCC(s[0], s[1], s[2], s[3]); }
using Ahead = FrameDecoder::DecodeAhead;

std::string Clip(std::vector<std::string> codecArgs, int frames = 24) {
  codecArgs.insert(codecArgs.end(), {"-frames:v", std::to_string(frames)});
  return testsupport::MakeClip({{"testsrc2=size=64x48:rate=25"}, codecArgs});
}

// Codecs that decode on frame threads, that reorder frames, that pack them, and raw frames.
struct DecodeCase {
  const char* name;
  std::vector<std::string> args;
};
const DecodeCase kDecodeCases[] = {
    {"mjpeg", {"-c:v", "mjpeg", "-q:v", "4"}},
    {"mpeg4_bframes", {"-c:v", "mpeg4", "-g", "6", "-bf", "2"}},
    {"xvid_packed", {"-c:v", "libxvid", "-g", "6", "-bf", "2"}},
    {"h264", {"-c:v", "libx264", "-g", "6"}},
    {"raw", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
};

const std::vector<std::string>& ArgsOf(std::string_view name) { return testsupport::CaseNamed(kDecodeCases, name).args; }

// Orders of requests: in order (the mix), jumping at random, backwards, repeats, and the
// step-by-two that makes every guess ahead wrong.
std::vector<std::vector<long>> Orders(long count) {
  std::vector<long> inOrder(static_cast<size_t>(count));
  std::iota(inOrder.begin(), inOrder.end(), 0);
  std::vector<long> shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  std::vector<long> backwards(inOrder.rbegin(), inOrder.rend());
  std::vector<long> repeats = {0, 0, 1, 1, 2, 1, 5, 6, 6, 7, count - 1, count - 1, 0};
  std::vector<long> byTwo;
  for (long s = 0; s < count; s += 2) byTwo.push_back(s);
  return {inOrder, shuffled, backwards, repeats, byTwo};
}

TEST(DecodeAhead, GivesThePicturesOfTheOnDemandDecoderInEveryOrder) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    // Two empty samples (dropped frames) in front and one in the middle: pictures repeated
    // from the one before, black before the first. A stream for each decoder: the one that
    // decodes ahead reads its stream on its own thread.
    auto load = [&] {
      auto stream = LoadVideoStream(Clip(c.args));
      stream->samples.insert(stream->samples.begin(), 2, MemoryStream::Sample{});
      stream->samples[11].bytes.clear();
      return stream;
    };
    auto stream = load(), aheadStream = load();
    const long count = stream->Length();
    for (const std::vector<long>& order : Orders(count)) {
      auto onDemand = FrameDecoder::Open(Handle(stream));
      auto ahead = FrameDecoder::Open(Handle(aheadStream), nullptr, Ahead::NextSample);
      ASSERT_TRUE(onDemand && ahead);
      for (long s : order) {
        const gdi::BitmapInfoHeader* want = onDemand->GetFrame(s);
        ASSERT_NE(want, nullptr) << "sample " << s;
        const std::string expected = TopDownBgr(want);
        const gdi::BitmapInfoHeader* got = ahead->GetFrame(s);
        ASSERT_NE(got, nullptr) << "sample " << s;
        EXPECT_TRUE(SamePicture(TopDownBgr(got), expected)) << "sample " << s;
      }
    }
  }
}

TEST(DecodeAhead, InOrderEqualsTheFfmpegCli) {
  const std::string path = Clip(ArgsOf("mpeg4_bframes"));
  const std::string all = testsupport::DecodeBgr24Pictures(path);
  const size_t frameBytes = 64 * 48 * 3;
  auto stream = LoadVideoStream(path);
  auto decoder = FrameDecoder::Open(Handle(stream), nullptr, Ahead::NextSample);
  ASSERT_NE(decoder, nullptr);
  for (long s = 0; s < 24; ++s) {
    const gdi::BitmapInfoHeader* dib = decoder->GetFrame(s);
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(SamePicture(TopDownBgr(dib), all.substr(frameBytes * static_cast<size_t>(s), frameBytes)))
        << "sample " << s;
  }
  EXPECT_EQ(decoder->GetFrame(24), nullptr);
}

// A sample that cannot be read fails at its own request, also when it was decoded ahead, and
// the picture before stays.
TEST(DecodeAhead, AnUnreadableSampleFailsAtItsOwnRequest) {
  auto stream = LoadVideoStream(Clip(ArgsOf("mjpeg")));
  stream->failReadsFrom = 5;
  auto decoder = FrameDecoder::Open(Handle(stream), nullptr, Ahead::NextSample);
  ASSERT_NE(decoder, nullptr);
  const gdi::BitmapInfoHeader* four = nullptr;
  for (long s = 0; s < 5; ++s) ASSERT_NE(four = decoder->GetFrame(s), nullptr) << "sample " << s;
  const std::string before = TopDownBgr(four);
  EXPECT_EQ(decoder->GetFrame(5), nullptr);
  EXPECT_EQ(decoder->GetFrame(6), nullptr);
  EXPECT_TRUE(SamePicture(TopDownBgr(four), before)) << "a failure leaves the last picture";
}

// Once the caller's handles are gone no new picture comes, the last one stays, and destroying
// the decoder lets go of the stream even while a picture was being decoded ahead.
TEST(DecodeAhead, LetsGoOfTheStreamWithTheDecoder) {
  const std::string path = Clip(ArgsOf("h264"));
  const std::string first = testsupport::DecodeBgr24Pictures(path).substr(0, 64 * 48 * 3);
  for (int round = 0; round < 20; ++round) {
    bool destroyed = false;
    auto stream = LoadVideoStream(path);
    stream->destroyed = &destroyed;
    avi::StreamHandle handle(std::move(stream));
    auto decoder = FrameDecoder::Open(handle, nullptr, Ahead::NextSample);
    ASSERT_NE(decoder, nullptr);
    const gdi::BitmapInfoHeader* shown = decoder->GetFrame(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(handle.Release(), avi::AVIERR_OK);
    EXPECT_EQ(decoder->GetFrame(1), nullptr) << "the stream is released";
    EXPECT_TRUE(SamePicture(TopDownBgr(shown), first));
    decoder.reset();
    EXPECT_TRUE(destroyed) << "the decoder held on to the stream";
  }
}

// --- the encoder's thread -------------------------------------------------------------------

std::shared_ptr<MemoryStream> OutputStream() {
  auto file = std::make_shared<MemoryStream>();
  file->info.fccType = avi::streamtypeVIDEO;
  file->info.dwScale = 1;
  file->info.dwRate = 25;
  return file;
}

using testsupport::Options;

struct Written {
  std::vector<long> samples;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<bool> keys;
};

// The same pictures through the encoder on the caller's own thread.
Written EncodeOnThisThread(avi::FourCC handler, std::uint32_t keyFrameEvery, int width, int height, int frames) {
  const CompressorEntry* entry = FindInstalledCompressor(handler);
  EXPECT_NE(entry, nullptr);
  Written out;
  if (!entry) return out;
  EncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.keyFrameEvery = keyFrameEvery;
  auto opened = VideoEncoder::Open(*entry, settings);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message());
  if (!opened) return out;
  std::unique_ptr<VideoEncoder> encoder = std::move(*opened);
  auto sink = [&](const Packet& packet) -> avi::Status {
    out.samples.push_back(static_cast<long>(packet.pts));
    out.bytes.emplace_back(packet.data, packet.data + packet.size);
    out.keys.push_back(packet.key);
    return avi::AVIERR_OK;
  };
  for (int i = 0; i < frames; ++i) {
    const std::vector<std::uint8_t> picture = TestPicture(width, height, i);
    EXPECT_EQ(encoder->Encode(i, picture.data(), gdi::DibStride(width, 24), false, sink), avi::AVIERR_OK);
  }
  EXPECT_EQ(encoder->Flush(sink), avi::AVIERR_OK);
  return out;
}

TEST(EncoderThread, WritesWhatTheEncoderWritesOnTheCallersThread) {
  // Odd widths: rows with padding, and swscale's reads past the last row.
  for (avi::FourCC handler : {F("MJPG"), F("H264"), F("FFV1"), F("HFYU"), F("FMP4")}) {
    struct Layout {
      int width;
      long slack;  // readable bytes after the picture
    };
    for (const auto [width, slack] : {Layout{64, 0}, Layout{64, kPictureSlack}, Layout{61, 0}, Layout{61, kPictureSlack}}) {
      if (width % 2 && (handler == F("MJPG") || handler == F("H264") || handler == F("FMP4"))) continue;
      SCOPED_TRACE(testing::Message() << std::string(reinterpret_cast<const char*>(&handler), 4) << " " << width
                                      << (slack ? ", with room after the picture" : ""));
      const int height = 48, frames = 15;
      const Written want = EncodeOnThisThread(handler, 6, width, height, frames);
      auto file = OutputStream();
      avi::StreamHandle compressed;
      CompressOptions options = Options(handler, 6);
      options.roomAfterPictures = slack != 0;
      ASSERT_EQ(MakeCompressedStream(&compressed, Handle(file), options), avi::AVIERR_OK);
      gdi::BitmapInfoHeader h = gdi::MakeHeader(width, height, 24);
      ASSERT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
      std::vector<std::uint8_t> picture;
      for (int i = 0; i < frames; ++i) {
        // The caller reuses its buffer as soon as Write returns.
        picture = TestPicture(width, height, i);
        const long bytes = static_cast<long>(picture.size());
        picture.resize(picture.size() + static_cast<size_t>(slack), 0x33);
        ASSERT_EQ(compressed->Write(i, 1, picture.data(), bytes + slack, 0, nullptr, nullptr), avi::AVIERR_OK);
        std::fill(picture.begin(), picture.end(), std::uint8_t{0x5A});
      }
      ASSERT_EQ(compressed.Release(), avi::AVIERR_OK);
      ASSERT_EQ(file->Length(), frames);
      ASSERT_EQ(want.samples.size(), static_cast<size_t>(frames));
      for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(want.samples[static_cast<size_t>(i)], i);
        EXPECT_EQ(file->samples[static_cast<size_t>(i)].bytes, want.bytes[static_cast<size_t>(i)]) << "sample " << i;
        EXPECT_EQ(file->samples[static_cast<size_t>(i)].key, want.keys[static_cast<size_t>(i)]) << "sample " << i;
      }
    }
  }
}

// A write that fails on the encoder's thread comes back from the next Write or from the
// release; every frame before it is written, and frames the encoder held back are flushed by
// the release.
TEST(EncoderThread, ReportsAWriteFailureAtTheNextCallAndFlushesOnRelease) {
  struct Case {
    avi::FourCC handler;
    long failFrom;  // -1: no failure
  };
  for (const Case& c : {Case{F("MJPG"), 3}, Case{F("H264"), 3}, Case{F("H264"), 8}, Case{F("H264"), -1},
                        Case{F("FFV1"), 0}, Case{F("HFYU"), -1}}) {
    SCOPED_TRACE(testing::Message() << std::string(reinterpret_cast<const char*>(&c.handler), 4) << " failing from "
                                    << c.failFrom);
    const int frames = 9;
    auto file = OutputStream();
    file->failWritesFrom = c.failFrom;
    avi::StreamHandle compressed;
    ASSERT_EQ(MakeCompressedStream(&compressed, Handle(file), Options(c.handler)), avi::AVIERR_OK);
    gdi::BitmapInfoHeader h = gdi::MakeHeader(64, 48, 24);
    ASSERT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
    int firstFailure = -1;  // the Write that reported it; `frames` for the release
    for (int i = 0; i < frames; ++i) {
      const std::vector<std::uint8_t> picture = TestPicture(64, 48, i);
      const avi::Status r =
          compressed->Write(i, 1, picture.data(), static_cast<long>(picture.size()), 0, nullptr, nullptr);
      if (r != avi::AVIERR_OK) {
        EXPECT_EQ(r, avi::AVIERR_FILEWRITE);
        if (firstFailure < 0) firstFailure = i;
      }
    }
    const avi::Status released = compressed.Release();
    if (released != avi::AVIERR_OK) {
      EXPECT_EQ(released, avi::AVIERR_FILEWRITE);
      if (firstFailure < 0) firstFailure = frames;
    }
    if (c.failFrom < 0) {
      EXPECT_EQ(firstFailure, -1);
      EXPECT_EQ(file->Length(), frames) << "the release wrote every held-back frame";
    } else {
      EXPECT_GT(firstFailure, c.failFrom) << "reported after the picture that caused it";
      EXPECT_EQ(file->Length(), c.failFrom) << "every frame before the failure is written";
    }
  }
}

// A stream released without a release of its own (the last handle simply dropped) still
// finishes the encoder's thread before the file stream goes.
TEST(EncoderThread, DroppingTheHandleFinishesTheThread) {
  for (int round = 0; round < 10; ++round) {
    bool destroyed = false;
    auto file = OutputStream();
    file->destroyed = &destroyed;
    {
      avi::StreamHandle compressed;
      ASSERT_EQ(MakeCompressedStream(&compressed, Handle(file), Options(F("H264"))), avi::AVIERR_OK);
      gdi::BitmapInfoHeader h = gdi::MakeHeader(64, 48, 24);
      ASSERT_EQ(compressed->SetFormat(0, &h, sizeof h), avi::AVIERR_OK);
      for (int i = 0; i < 4; ++i) {
        const std::vector<std::uint8_t> picture = TestPicture(64, 48, i);
        ASSERT_EQ(compressed->Write(i, 1, picture.data(), static_cast<long>(picture.size()), 0, nullptr, nullptr),
                  avi::AVIERR_OK);
      }
    }
    EXPECT_EQ(file->Length(), 4) << "every frame, the held-back ones too";
    file.reset();
    EXPECT_TRUE(destroyed) << "the file stream is let go";
  }
}

}  // namespace
}  // namespace codec
