/*
 * Runs the compositor on small generated clips and compares its frame buffer with frames decoded
 * or overlaid by ffmpeg. Opened takes a file's video stream and calls Open; ComposeFrame then
 * decodes one sample into frameBuffer and blends a picture over it if there is one. Both return 0
 * on success, and on failure a negative code along with a message box, which the scripted dialogs
 * collect. The failure tests arm a failpoint just before the call that is to meet it, then look at
 * what the compositor still holds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mix/frame_compositor.h"
#include "mix_support.h"
#include "overlay/overlay_image.h"
#include "platform/avi/avi_file.h"
#include "platform/failpoints.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/wide_path.h"
#include "support/fixtures.h"
#include "support/null_overlay_view.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace mixtest;

// A compositor opened on the first video stream of a file, with the file kept open.
struct Opened {
  // Members are destroyed in reverse order, so the compositor goes before the stream it reads, and
  // the stream before its file.
  avi::FileHandle file;
  avi::StreamHandle stream;
  FrameCompositor compositor;
  // Stays at -100 when the file gives no video stream; no test expects that value, so it cannot
  // pass for a result of Open.
  int result = -100;
  explicit Opened(const std::string& path) {
    EXPECT_EQ(avi::FileOpen(&file, path, avi::OF_SHARE_DENY_WRITE), avi::AVIERR_OK);
    EXPECT_EQ(file.GetStream(&stream, avi::streamtypeVIDEO, 0), avi::AVIERR_OK);
    if (stream) result = compositor.Open(stream);
  }
};

// The overlay record and its decoded image for a picture file.
struct Picture {
  overlay::OverlayImage record;
  std::unique_ptr<imaging::Bitmap> image;
  explicit Picture(const std::string& path) {
    testsupport::NullOverlayView view;
    record.OpenChosenFile(path.c_str(), view);
    // The record must have opened the file first, as its widePath is what gets decoded here.
    EXPECT_EQ(imaging::Bitmap::FromFile(record.widePath.data(), &image), imaging::Ok);
  }
};

// Returns a copy of the whole buffer, row padding included, so a frame kept this way survives the
// next ComposeFrame.
std::string Frame(const FrameCompositor& c) {
  return std::string(reinterpret_cast<const char*>(c.frameBuffer.get()), c.frameBufferSize);
}

class FrameCompositorTest : public ::testing::Test {
 protected:
  // A failpoint left armed by a failed test would otherwise be met by the next one.
  void TearDown() override { platform::DisarmFailpoints(); }
  ui::ScriptedDialogs dialogs;
  // An untouched record, passed with a null image to compose a frame without a picture.
  overlay::OverlayImage none;
};

TEST_F(FrameCompositorTest, RowsArePaddedToFourBytes) {
  struct Case { int width, height; std::uint32_t size; };
  // A row is width × 3 bytes rounded up to a multiple of 4, times two rows: width 5 gives 15,
  // padded to 16, so 32; width 321 gives 963, padded to 964, so 1928.
  for (Case c : {Case{1, 2, 8}, Case{4, 2, 24}, Case{5, 2, 32}, Case{320, 2, 1920}, Case{321, 2, 1928}}) {
    const std::string path = testsupport::MakeClip(
        {{"color=c=0x808080:s=400x16:r=25"},
         {"-vf", "format=bgr24,crop=" + std::to_string(c.width) + ":2:0:0", "-frames:v", "2", "-c:v", "rawvideo",
          "-pix_fmt", "bgr24"}});
    Opened o(path);
    ASSERT_EQ(o.result, 0) << c.width;
    EXPECT_EQ(o.compositor.frameBufferSize, c.size) << c.width;
    EXPECT_EQ(o.compositor.frameFormat.biHeight, 2);
    EXPECT_EQ(o.compositor.frameFormat.biBitCount, 24);
    EXPECT_EQ(o.compositor.frameFormat.biSizeImage, c.size);
  }
}

TEST_F(FrameCompositorTest, WithoutAPictureTheFrameIsExactlyAsDecoded) {
  const std::string path = Source("64x48", 4, {"-c:v", "mjpeg"}, {});
  Opened o(path);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.compositor.firstSample, 0);
  // The end is exclusive: four frames are samples 0 to 3.
  EXPECT_EQ(o.compositor.endSample, 4);
  const std::string decoded = testsupport::DecodeBgr24(path);
  for (long s = 0; s < 4; ++s) {
    ASSERT_EQ(o.compositor.ComposeFrame(s, none, nullptr), 0);
    // The buffer is bottom-up; ffmpeg's frames are top-down.
    const std::string frame = Frame(o.compositor);
    // A row is 64 × 3 = 192 bytes, which needs no padding, so rows compare whole. Picture row 0 is
    // stored row 47, at byte 9024.
    for (int y = 0; y < 48; ++y)
      ASSERT_EQ(frame.substr(static_cast<size_t>(47 - y) * 192, 192), decoded.substr(static_cast<size_t>(s) * 64 * 48 * 3 + y * 192, 192))
          << "sample " << s << " row " << y;
  }
}

TEST_F(FrameCompositorTest, ThePictureLandsTopLeftClippedAndBlended) {
  const std::string path = Source("32x24", 2, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, {});
  Picture soft(SoftPng());  // 40 × 30: larger than the frame, clipped
  Opened o(path);
  ASSERT_EQ(o.result, 0);
  ASSERT_EQ(o.compositor.ComposeFrame(0, soft.record, soft.image.get()), 0);
  const std::string got = Frame(o.compositor);
  // The reference: ffmpeg's straight-alpha overlay of the same picture on the same frame.
  const std::string want = testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-i", SoftPng(),
                                               "-filter_complex", "[0:v][1:v]overlay=0:0:format=rgb", "-frames:v", "1",
                                               "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
                               .out;
  ASSERT_EQ(want.size(), 32u * 24 * 3);
  // The largest difference of one channel; 1 is allowed, for blends that round differently.
  int worst = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 96; ++x)
      worst = std::max(worst, std::abs(static_cast<unsigned char>(got[static_cast<size_t>(23 - y) * 96 + x]) -
                                       static_cast<unsigned char>(want[static_cast<size_t>(y) * 96 + x])));
  EXPECT_LE(worst, 1);

  // A smaller picture changes only its own rectangle; its top row is the last stored row.
  Picture small(PalettePng());  // 24 × 16
  // The same sample is composed without and then with the picture, so any difference between the
  // two buffers comes from the picture.
  ASSERT_EQ(o.compositor.ComposeFrame(1, none, nullptr), 0);
  const std::string plain = Frame(o.compositor);
  ASSERT_EQ(o.compositor.ComposeFrame(1, small.record, small.image.get()), 0);
  const std::string stamped = Frame(o.compositor);
  for (int row = 0; row < 24; ++row) {   // stored rows, bottom-up
    const int y = 23 - row;               // picture row
    for (int x = 0; x < 32; ++x) {
      const bool covered = y < 16 && x < 24;
      const std::string a = plain.substr(static_cast<size_t>(row) * 96 + x * 3, 3);
      const std::string b = stamped.substr(static_cast<size_t>(row) * 96 + x * 3, 3);
      // Covered pixels are not compared here, as the blend may change them; the check after the
      // loops wants a change in the top row.
      if (!covered) {
        ASSERT_EQ(a, b) << x << "," << y;
      }
    }
  }
  EXPECT_NE(plain.substr(23 * 96, 72), stamped.substr(23 * 96, 72));  // the picture's top row
}

TEST_F(FrameCompositorTest, AfterASurfaceFailureTheDecoderIsGoneAndTheBufferUntouched) {
  const std::string path = Source("64x48", 4, {"-c:v", "mjpeg"}, {});
  struct Case { platform::Failpoint point; int code; const char* message; };
  for (Case c : {Case{platform::Failpoint::CreateDeviceContext, -2, "Could not create memory device context"},
                 Case{platform::Failpoint::CreateDibSection, -3, "Could not create dib section or memory allocation failure"}}) {
    // Boxes are counted per round, so those of the round before must go.
    dialogs.ClearCalls();
    Opened o(path);
    ASSERT_EQ(o.result, 0);
    ASSERT_EQ(o.compositor.ComposeFrame(0, none, nullptr), 0);
    const std::string before = Frame(o.compositor);
    // Armed after sample 0 is composed, so the buffer holds a good frame to compare with. Nothing
    // disarms it between rounds: the second round's first frame relies on the failpoint having
    // been used up.
    platform::ArmFailpoint(c.point);
    EXPECT_EQ(o.compositor.ComposeFrame(1, none, nullptr), c.code);
    EXPECT_EQ(o.compositor.frameDecoder, nullptr);
    // With the decoder gone, later samples fail at the read with -1 and a box each, which makes
    // three boxes with the first failure's.
    EXPECT_EQ(o.compositor.ComposeFrame(2, none, nullptr), -1);
    EXPECT_EQ(o.compositor.ComposeFrame(3, none, nullptr), -1);
    EXPECT_EQ(Frame(o.compositor), before);
    auto boxes = dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[1].text, "AVIStreamRead failed");
    EXPECT_EQ(boxes[0].caption, "Kelvane");
    EXPECT_EQ(boxes[0].type, ui::MB_ICONINFORMATION | ui::MB_OK);
    EXPECT_EQ(o.compositor.Close(), 0);
    // A second Close finds nothing left to release and still returns 0.
    EXPECT_EQ(o.compositor.Close(), 0);
  }
}

TEST_F(FrameCompositorTest, OpenFailuresReportAndHoldWhatTheySay) {
  const std::string path = Source("64x48", 4, {"-c:v", "mjpeg"}, {});
  // Armed before Opened is built, because its constructor already calls Open.
  platform::ArmFailpoint(platform::Failpoint::DrawDibOpen);
  Opened o(path);
  EXPECT_EQ(o.result, -5);
  // A failed Open does not clean up after itself: the decoder and buffer stay until Close releases
  // them.
  EXPECT_NE(o.compositor.frameDecoder, nullptr);
  EXPECT_NE(o.compositor.frameBuffer, nullptr);
  ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
  EXPECT_EQ(dialogs.MessageBoxes()[0].text, "Could not open draw dib library");
  o.compositor.Close();
  EXPECT_EQ(o.compositor.frameDecoder, nullptr);
  EXPECT_EQ(o.compositor.frameBuffer, nullptr);

  dialogs.ClearCalls();
  testsupport::TempDir dir;
  std::string bytes = testsupport::ReadFile(path);
  // Each occurrence is replaced, since an AVI names its codec in both the stream header and the
  // format. The new code is also four bytes long, so no offset or chunk size moves.
  for (size_t at = bytes.find("MJPG"); at != std::string::npos; at = bytes.find("MJPG", at + 4)) bytes.replace(at, 4, "ZZZZ");
  testsupport::WriteFile(dir.File("zzzz.avi"), bytes);
  Opened unknown(dir.File("zzzz.avi"));
  // Codes are particular to the method: -3 from Open means no decompressor, while from
  // ComposeFrame it means the DIB section failed.
  EXPECT_EQ(unknown.result, -3);
  EXPECT_EQ(dialogs.MessageBoxes().at(0).text, "Cannot get decompression handle for input stream");
}

}  // namespace
