// The frame compositor: a sample decoded into the frame buffer, the picture blended over it where
// the placement puts it; failures filed under the step that met them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/frame_compositor.h"
#include "engine/mix_errors.h"
#include "engine_support.h"
#include "platform/avi/avi_file.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace enginetest;

// A compositor opened on the first video stream of a file, with the file kept open.
struct Opened {
  avi::FileHandle file;
  avi::StreamHandle stream;
  std::unique_ptr<engine::VideoInput> input;
  engine::FrameCompositor compositor;
  platform::Status result = avi::AVIERR_ERROR;
  Recorder recorder;
  Opened(const std::string& path, std::shared_ptr<const imaging::Bitmap> picture = nullptr) {
    EXPECT_EQ(avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK);
    EXPECT_EQ(file.GetStream(&stream, avi::streamtypeVIDEO, 0), avi::AVIERR_OK);
    if (!stream) return;
    platform::Result<std::unique_ptr<engine::VideoInput>> opened = engine::OpenAviVideo(stream);
    if (!opened) {
      result = opened.error();
      return;
    }
    input = std::move(*opened);
    engine::MixRequest request;
    request.picture = std::move(picture);
    result = compositor.Open(*input, request);
  }
  // The next frame composed: its number, or -1 when it could not be decoded (*error says why).
  long Next(platform::Status* error = nullptr) {
    engine::InputFrame frame;
    platform::Result<bool> got = compositor.ComposeNext(*input, &frame, recorder);
    if (error) *error = got.ok() ? platform::Status() : platform::Status(got.error());
    return got.ok() && *got ? frame.number : -1;
  }
  std::string Frame() const {
    return std::string(reinterpret_cast<const char*>(compositor.frameBuffer.get()), compositor.frameBufferSize);
  }
};

std::string Raw(int width, int height, int frames) {
  return testsupport::MakeClip(
      {{"testsrc2=size=400x64:rate=25"},
       {"-vf", "format=bgr24,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0", "-frames:v",
        std::to_string(frames), "-c:v", "rawvideo", "-pix_fmt", "bgr24"}});
}

TEST(FrameCompositor, RowsArePaddedToFourBytes) {
  struct Case { int width, height; std::uint32_t size; };
  for (Case c : {Case{1, 2, 8}, Case{4, 2, 24}, Case{5, 2, 32}, Case{320, 2, 1920}, Case{321, 2, 1928}}) {
    Opened o(Raw(c.width, c.height, 2));
    ASSERT_TRUE(o.result.ok()) << c.width << ": " << o.result;
    EXPECT_EQ(o.compositor.frameBufferSize, c.size) << c.width;
    EXPECT_EQ(o.compositor.format.width, c.width);
    EXPECT_EQ(o.compositor.format.height, 2);
    EXPECT_FALSE(o.compositor.format.topDown);
    EXPECT_EQ(o.compositor.format.Bytes(), c.size);
  }
}

TEST(FrameCompositor, WithoutAPictureTheFrameIsExactlyAsDecoded) {
  const std::string path = testsupport::MakeClip({{"testsrc2=size=64x48:rate=25"}, {"-frames:v", "4", "-c:v", "mjpeg"}});
  Opened o(path);
  ASSERT_TRUE(o.result.ok()) << o.result;
  EXPECT_EQ(o.input->FramesTotal(), 4);
  const std::string decoded = testsupport::DecodeBgr24(path);
  for (long s = 0; s < 4; ++s) {
    ASSERT_EQ(o.Next(), s + 1);
    // The buffer is bottom-up; ffmpeg's frames are top-down.
    const std::string frame = o.Frame();
    for (int y = 0; y < 48; ++y)
      ASSERT_EQ(frame.substr(static_cast<size_t>(47 - y) * 192, 192),
                decoded.substr(static_cast<size_t>(s) * 64 * 48 * 3 + y * 192, 192))
          << "sample " << s << " row " << y;
  }
  EXPECT_EQ(o.Next(), -1) << "the end";
}

TEST(FrameCompositor, ThePictureLandsTopLeftClippedAndBlended) {
  const std::string path = Raw(20, 12, 2);  // smaller than the 25 × 17 picture: clipped
  Opened o(path, LoadPicture(SoftPicture()));
  ASSERT_TRUE(o.result.ok()) << o.result;
  ASSERT_EQ(o.Next(), 1);
  const std::string got = o.Frame();
  // The reference: ffmpeg's straight-alpha overlay of the same picture on the same frame.
  const std::string want = testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-i",
                                               SoftPicture(), "-filter_complex", "[0:v][1:v]overlay=0:0:format=rgb",
                                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
                               .out;
  const int stride = 60;  // 20 × 3, already a multiple of 4
  ASSERT_EQ(want.size(), 20u * 12 * 3);
  int worst = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 60; ++x)
      worst = std::max(worst, std::abs(static_cast<unsigned char>(got[static_cast<size_t>(11 - y) * stride + x]) -
                                       static_cast<unsigned char>(want[static_cast<size_t>(y) * 60 + x])));
  EXPECT_LE(worst, 1);
}

// A sample that cannot be decoded is an error of that frame alone: the buffer keeps the frame
// before it, and the next sample decodes again.
TEST(FrameCompositor, AFrameThatCannotBeDecodedLeavesTheBufferAsItWas) {
  testsupport::TempDir dir;
  std::string bytes = testsupport::ReadFile(Raw(64, 48, 3));
  // The index gives the second frame 10 bytes: too few for any picture of this size.
  const size_t idx1 = bytes.rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  const std::string id = bytes.substr(idx1 + 8, 4);  // the first entry: the first frame's chunk
  const size_t second = bytes.find(id, idx1 + 12);
  ASSERT_NE(second, std::string::npos);
  const std::uint32_t tooFew = 10;
  std::memcpy(bytes.data() + second + 12, &tooFew, 4);
  testsupport::WriteFile(dir.File("damaged.avi"), bytes);
  Opened o(dir.File("damaged.avi"));
  ASSERT_TRUE(o.result.ok()) << o.result;
  ASSERT_EQ(o.Next(), 1);
  const std::string before = o.Frame();
  platform::Status damaged;
  EXPECT_EQ(o.Next(&damaged), -1);
  ASSERT_FALSE(damaged.ok());
  EXPECT_FALSE(damaged.error().message().empty());
  EXPECT_EQ(o.Frame(), before);
  EXPECT_EQ(o.Next(), 3);
}

TEST(FrameCompositor, AStreamNoDecoderTakesIsRefusedWithItsFourCC) {
  testsupport::TempDir dir;
  std::string bytes = testsupport::ReadFile(
      testsupport::MakeClip({{"testsrc2=size=64x48:rate=25"}, {"-frames:v", "2", "-c:v", "mjpeg"}}));
  for (size_t at = bytes.find("MJPG"); at != std::string::npos; at = bytes.find("MJPG", at + 4)) bytes.replace(at, 4, "ABCD");
  testsupport::WriteFile(dir.File("abcd.avi"), bytes);
  Opened o(dir.File("abcd.avi"));
  ASSERT_FALSE(o.result.ok());
  EXPECT_EQ(o.result.code(), engine::MIX_E_NO_DECODER);
  EXPECT_EQ(o.result.error().message(), "cannot decode the video: no decoder for FourCC 'ABCD'");
}

}  // namespace
