#include "platform/codec/picture_converter.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "codec_test_util.h"

namespace codec {
namespace {

// A frame of libavcodec's own, with its padding.
FramePtr Planes(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  return frame;
}

// The picture's bytes, plane by plane, without the rows' padding.
std::string Bytes(const AVFrame& f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
  std::string out;
  for (int p = 0; p < 4 && f.data[p]; ++p) {
    const int rows = p == 0 || p == 3 ? f.height : AV_CEIL_RSHIFT(f.height, d->log2_chroma_h);
    const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(f.format), f.width, p);
    for (int y = 0; y < rows; ++y) out.append(reinterpret_cast<const char*>(f.data[p] + y * f.linesize[p]), static_cast<size_t>(bytes));
  }
  return out;
}

// The caller's picture read where it lies, in an allocation of exactly its size (the
// AddressSanitizer build catches a read past it), converts as the same picture with room to
// spare does in one piece, and so does a picture with room converted on swscale's threads: every encoder format, both row orders, widths whose rows end on
// and off swscale's 16-pixel steps, pictures of fewer rows than the copied edge.
TEST(PictureConverter, ConvertsTheCallersPictureAsAPaddedCopyInOnePiece) {
  struct Format {
    AVPixelFormat format;
    bool fullRange;
  };
  const Format formats[] = {{AV_PIX_FMT_YUVJ420P, true}, {AV_PIX_FMT_YUV420P, false}, {AV_PIX_FMT_RGB24, false},
                            {AV_PIX_FMT_BGR0, false},     {AV_PIX_FMT_GBRP, false},     {AV_PIX_FMT_RGB555LE, false}};
  struct Size {
    int width, height;
  };
  for (const Format& f : formats) {
    for (const Size size : {Size{64, 48}, Size{62, 37}, Size{6, 4}, Size{2, 1}, Size{130, 3}}) {
      if ((f.format == AV_PIX_FMT_YUVJ420P || f.format == AV_PIX_FMT_YUV420P) && (size.width % 2 || size.height % 2))
        continue;
      for (bool topDown : {false, true}) {
        SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(f.format) << " " << size.width << "x" << size.height
                                        << (topDown ? " top-down" : " bottom-up"));
        const std::vector<std::uint8_t> picture = codectest::NoisyPicture(size.width, size.height, 3);
        const std::int64_t stride = gdi::DibStride(size.width, 24);
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[picture.size()]);
        std::memcpy(exact.get(), picture.data(), picture.size());
        std::vector<std::uint8_t> padded(picture.size() + kPackedPadding);
        std::memcpy(padded.data(), picture.data(), picture.size());
        const std::int64_t signedStride = topDown ? stride : -stride;
        const std::int64_t topOffset = topDown ? 0 : (size.height - 1) * stride;

        PictureConverter converter;
        YuvColorimetry colours;
        colours.fullRange = f.fullRange;
        ASSERT_TRUE(converter.Prepare(size.width, size.height, AV_PIX_FMT_BGR24, size.width, size.height, f.format,
                                      colours, PictureConverter::Purpose::Encoding));
        FramePtr whole = Planes(f.format, size.width, size.height);
        const std::uint8_t* src[4] = {padded.data() + topOffset, nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(signedStride), 0, 0, 0};
        converter.Convert(src, srcStride, whole->data, whole->linesize);
        FramePtr inPlace = Planes(f.format, size.width, size.height);
        converter.ConvertFromPacked(exact.get() + topOffset, signedStride, inPlace->data, inPlace->linesize);
        EXPECT_EQ(Bytes(*inPlace), Bytes(*whole));

        // On swscale's threads, where the picture has room after it.
        PictureConverter threaded;
        ASSERT_TRUE(threaded.Prepare(size.width, size.height, AV_PIX_FMT_BGR24, size.width, size.height, f.format,
                                     colours, PictureConverter::Purpose::Encoding, 0));
        FramePtr onThreads = Planes(f.format, size.width, size.height);
        ASSERT_TRUE(threaded.ConvertFrame(padded.data() + topOffset, signedStride, onThreads.get()));
        EXPECT_EQ(Bytes(*onThreads), Bytes(*whole));
        EXPECT_TRUE(av_frame_is_writable(onThreads.get())) << "swscale let go of the frame";
      }
    }
  }
}

// On swscale's threads in a process of one CPU (taskset -c 0, a small virtual machine), where it
// chooses the threads itself: the picture as one thread converts it, and nothing leaks (the
// AddressSanitizer build found 944 bytes of swscale's own lost with each such converter).
TEST(PictureConverter, ConvertsOnSwscalesThreadsWithOneCpu) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int width = 62, height = 38;
  const std::vector<std::uint8_t> picture = codectest::NoisyPicture(width, height, 1);
  std::vector<std::uint8_t> padded(picture.size() + kPackedPadding);
  std::memcpy(padded.data(), picture.data(), picture.size());
  const std::int64_t stride = gdi::DibStride(width, 24);
  const std::uint8_t* top = padded.data() + (height - 1) * stride;
  {
    PictureConverter threaded, single;
    const YuvColorimetry colours = EncodingColorimetry(AV_PIX_FMT_YUV420P, width, height);
    ASSERT_TRUE(threaded.Prepare(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, colours,
                                 PictureConverter::Purpose::Encoding, 0));
    ASSERT_TRUE(single.Prepare(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, colours,
                               PictureConverter::Purpose::Encoding));
    FramePtr onThreads = Planes(AV_PIX_FMT_YUV420P, width, height);
    EXPECT_TRUE(threaded.ConvertFrame(top, -stride, onThreads.get()));
    FramePtr onOne = Planes(AV_PIX_FMT_YUV420P, width, height);
    single.ConvertFromPacked(top, -stride, onOne->data, onOne->linesize);
    EXPECT_EQ(Bytes(*onThreads), Bytes(*onOne));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// A decoded picture written into the caller's packed rows (rows DibStride apart, in an
// allocation of exactly the picture and kPackedPadding) equals the same conversion into
// libavcodec's padded rows, to the last column: every width from 2 to 64 (each remainder of
// swscale's 8- and 16-pixel steps) and the usual frame widths, both row orders, 24- and 32-bit
// rows, the decoders' usual layouts. swscale's fast 4:2:0 and 4:2:2 path left out a row's last
// step where the stride had no room for it (854 pixels became 848).
TEST(PictureConverter, WritesEveryColumnOfTheCallersRows) {
  std::vector<int> widths;
  for (int w = 2; w <= 64; ++w) widths.push_back(w);
  for (int w : {426, 640, 720, 854, 1366, 1920}) widths.push_back(w);
  const AVPixelFormat sources[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVA420P,
                                   AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12,     AV_PIX_FMT_GRAY8,   AV_PIX_FMT_YUV420P10LE};
  for (const AVPixelFormat dst : {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR0}) {
    const int bits = dst == AV_PIX_FMT_BGR24 ? 24 : 32;
    for (const AVPixelFormat format : sources) {
      for (const int width : widths) {
        const int height = 4;  // even: the fast path takes no other
        FramePtr src = Planes(format, width, height);
        for (int p = 0; p < 4 && src->buf[p]; ++p)
          for (std::size_t i = 0; i < src->buf[p]->size; ++i)
            src->buf[p]->data[i] = static_cast<std::uint8_t>(i * 37 + p * 101 + 16);
        PictureConverter converter;
        ASSERT_TRUE(converter.Prepare(width, height, format, width, height, dst, YuvColorimetry{}));
        FramePtr roomy = Planes(dst, width, height);
        converter.Convert(src->data, src->linesize, roomy->data, roomy->linesize);
        const std::int64_t stride = gdi::DibStride(width, bits);
        const std::size_t rowBytes = static_cast<std::size_t>(width * bits / 8);
        for (const bool topDown : {false, true}) {
          SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(format) << " to " << av_get_pix_fmt_name(dst) << ", "
                                          << width << "x" << height << (topDown ? " top-down" : " bottom-up"));
          const std::size_t bytes = static_cast<std::size_t>(stride * height) + kPackedPadding;
          std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[bytes]);
          std::memset(rows.get(), 0, bytes);
          std::uint8_t* top = topDown ? rows.get() : rows.get() + (height - 1) * stride;
          converter.ConvertToPacked(src->data, src->linesize, top, topDown ? stride : -stride);
          for (int y = 0; y < height; ++y)
            ASSERT_EQ(0, std::memcmp(top + y * (topDown ? stride : -stride), roomy->data[0] + y * roomy->linesize[0], rowBytes))
                << "row " << y;
        }
      }
    }
  }
}

// The colours a decoded frame says it has. Decoders pass some bitstream codes through unchecked
// (MPEG-4 part 2 copies any 8-bit matrix code, 255 included): such a code is read as the int it is
// stored as, and an unknown matrix means BT.601, as swscale takes it. The sanitizer build stopped
// on loading 255 as an AVColorSpace (found by the mix fuzzer).
TEST(DecodedColorimetry, TakesTheFramesCodesAndUnknownOnesAsBt601) {
  const auto stored = [](int space, int range, AVPixelFormat format) {
    AVFrame frame{};
    std::memcpy(&frame.colorspace, &space, sizeof space);  // as C code stores any int
    std::memcpy(&frame.color_range, &range, sizeof range);
    frame.format = format;
    return DecodedColorimetry(frame);
  };
  const struct {
    int space, range;
    AVPixelFormat format;
    int matrix;
    bool fullRange;
  } cases[] = {
      {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, SWS_CS_ITU709, false},
      {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P, SWS_CS_BT2020, true},
      {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUVJ420P, SWS_CS_ITU601, true},
      {255, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, SWS_CS_ITU601, false},
      {AVCOL_SPC_BT709, 255, AV_PIX_FMT_YUV420P, SWS_CS_ITU709, false},
      {-1, -1, AV_PIX_FMT_YUV420P, SWS_CS_ITU601, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "space " << c.space << ", range " << c.range);
    const YuvColorimetry got = stored(c.space, c.range, c.format);
    EXPECT_EQ(got.matrix, c.matrix);
    EXPECT_EQ(got.fullRange, c.fullRange);
  }
}

}  // namespace
}  // namespace codec
