// The frame a front end shows before the mix: the picture blended over one frame by the mix's
// own steps, the same bytes the mix writes for that frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/mix_engine.h"
#include "engine/preview_frame.h"
#include "engine_support.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace enginetest;

// Rows of a whole number of 4 bytes, as ffmpeg writes raw rows too; the picture's odd sides leave
// a centred picture halves to round.
constexpr int kWidth = 60, kHeight = 44;

std::string Source() {
  return testsupport::MakeClip({{"testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25"},
                                {"-frames:v", "2", "-c:v", "rawvideo", "-pix_fmt", "bgr24"}});
}

engine::Placement Place(engine::Anchor anchor, int marginX, int marginY, int opacity, int width, int percent) {
  engine::Placement p;
  p.anchor = anchor;
  p.marginX = marginX;
  p.marginY = marginY;
  p.opacityPercent = opacity;
  p.pictureWidth = width;
  p.pictureWidthPercent = percent;
  return p;
}

TEST(ComposePreviewFrame, GivesTheBytesTheMixWritesForThatFrame) {
  using engine::Anchor;
  const auto picture = LoadPicture(SoftPicture());
  ASSERT_TRUE(picture);
  testsupport::TempDir dir;
  // Each mix written uncompressed and decoded by ffmpeg: the frame as the mix reads it, and as it
  // stamps it.
  auto mixFirstFrame = [&](std::shared_ptr<const imaging::Bitmap> stamped, const engine::Placement& placement) {
    engine::MixRequest request;
    request.sourcePath = Source();
    request.outputPath = dir.File("mixed.avi");
    std::remove(request.outputPath.c_str());
    request.picture = std::move(stamped);
    request.compression = Options("");
    request.placement = placement;
    Recorder recorder;
    EXPECT_EQ(engine::RunMix(request, recorder).status, engine::MixStatus::Done);
    return testsupport::DecodeBgr24(request.outputPath).substr(0, static_cast<size_t>(kWidth) * kHeight * 3);
  };
  const std::string firstFrame = mixFirstFrame(nullptr, engine::Placement());
  ASSERT_EQ(firstFrame.size(), static_cast<size_t>(kWidth) * kHeight * 3);

  struct Case {
    const char* name;
    engine::Placement placement;
  };
  const Case cases[] = {
      {"the window's own: top-left, own size, full strength", engine::Placement()},
      {"bottom-right, margins, half strength, a quarter of the frame", Place(Anchor::BottomRight, 4, 3, 50, 0, 25)},
      {"centre, offsets, 37 %", Place(Anchor::Center, -3, 2, 37, 0, 0)},
      {"top-right, scaled up to pixels", Place(Anchor::TopRight, 2, 1, 100, 40, 0)},
      {"bottom-left, partly outside", Place(Anchor::BottomLeft, -9, -6, 80, 0, 0)},
      {"wholly outside", Place(Anchor::TopLeft, 500, 0, 100, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mixed = mixFirstFrame(picture, c.placement);
    if (c.placement.marginX < 500) {
      EXPECT_GT(MaxDifference(mixed, firstFrame), 8) << "the picture is on the frame";
    }

    // Top row first, rows packed.
    std::string shown = firstFrame;
    ASSERT_TRUE(engine::ComposePreviewFrame(picture.get(), c.placement, kWidth, kHeight,
                                            reinterpret_cast<std::uint8_t*>(shown.data()), kWidth * 3)
                    .ok());
    EXPECT_EQ(shown, mixed);

    // Bottom-up rows with room between them, as a frame buffer may hold them: the same picture.
    const std::int64_t stride = kWidth * 3 + 8;
    std::string buffer(static_cast<size_t>(stride * kHeight), '\0');
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(buffer.data() + (kHeight - 1 - y) * stride, firstFrame.data() + y * kWidth * 3, kWidth * 3);
    ASSERT_TRUE(engine::ComposePreviewFrame(picture.get(), c.placement, kWidth, kHeight,
                                            reinterpret_cast<std::uint8_t*>(buffer.data()) + (kHeight - 1) * stride,
                                            -stride)
                    .ok());
    std::string rows;
    for (int y = 0; y < kHeight; ++y) rows.append(buffer, static_cast<size_t>((kHeight - 1 - y) * stride), kWidth * 3);
    EXPECT_EQ(rows, mixed);
  }
}

TEST(ComposePreviewFrame, WithoutAPictureTheFrameStaysAsItIs) {
  std::string frame(static_cast<size_t>(kWidth) * kHeight * 3, '\x5a');
  const std::string before = frame;
  EXPECT_TRUE(engine::ComposePreviewFrame(nullptr, engine::Placement(), kWidth, kHeight,
                                          reinterpret_cast<std::uint8_t*>(frame.data()), kWidth * 3)
                  .ok());
  EXPECT_EQ(frame, before);
}

}  // namespace
