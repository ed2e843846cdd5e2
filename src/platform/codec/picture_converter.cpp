#include "platform/codec/picture_converter.h"

#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace codec {

namespace {

bool IsJpegFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUVJ422P: case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P: case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

// YUV and gray formats carry a range; RGB and palette formats do not.
bool HasRange(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER |
                            AV_PIX_FMT_FLAG_HWACCEL));
}

// The ffmpeg CLI places 4:2:0 chroma between the rows (MPEG-2 siting) for yuv420p only; every
// other format keeps swscale's default. -513 is swscale's "not set".
int VerticalChromaPosition(AVPixelFormat format) { return format == AV_PIX_FMT_YUV420P ? 128 : -513; }

// A colour code as the frame stores it, an int. Decoders may pass a bitstream's code through
// unchecked (MPEG-4 part 2 copies any 8-bit matrix code): a value past the enum's own is no value
// C++ may load as the enum.
template <typename Enum>
int StoredCode(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int));
  int code = 0;
  std::memcpy(&code, &field, sizeof code);
  return code;
}

}  // namespace

YuvColorimetry DecodedColorimetry(const AVFrame& frame) {
  YuvColorimetry c;
  switch (StoredCode(frame.colorspace)) {
    case AVCOL_SPC_BT709: c.matrix = SWS_CS_ITU709; break;
    case AVCOL_SPC_FCC: c.matrix = SWS_CS_FCC; break;
    case AVCOL_SPC_SMPTE240M: c.matrix = SWS_CS_SMPTE240M; break;
    case AVCOL_SPC_BT2020_NCL: case AVCOL_SPC_BT2020_CL: c.matrix = SWS_CS_BT2020; break;
    default: c.matrix = SWS_CS_ITU601; break;  // BT.470BG, SMPTE 170M, unspecified, unknown
  }
  const int range = StoredCode(frame.color_range);
  c.fullRange = range == AVCOL_RANGE_JPEG || (range == AVCOL_RANGE_UNSPECIFIED && IsJpegFormat(frame.format));
  return c;
}

namespace {

// Players take a picture that says nothing of its colours for BT.709 from 1280 columns or 720
// lines up (GStreamer by the height alone: above 576 lines).
bool HighDefinition(int width, int height) { return width >= 1280 || height >= 720; }

}  // namespace

YuvColorimetry EncodingColorimetry(AVPixelFormat codecFormat, int width, int height) {
  YuvColorimetry c;
  c.fullRange = IsJpegFormat(codecFormat);
  c.matrix = !c.fullRange && HighDefinition(width, height) ? SWS_CS_ITU709 : SWS_CS_ITU601;
  return c;
}

ColorTags EncodingColorTags(AVPixelFormat codecFormat, int width, int height) {
  ColorTags tags;
  if (!IsJpegFormat(codecFormat) && HighDefinition(width, height)) {
    tags.space = AVCOL_SPC_BT709;
    tags.primaries = AVCOL_PRI_BT709;
    tags.transfer = AVCOL_TRC_BT709;
  }
  return tags;
}

bool PictureConverter::Prepare(int srcWidth, int srcHeight, AVPixelFormat src, int dstWidth, int dstHeight,
                               AVPixelFormat dst, YuvColorimetry colorimetry, Purpose purpose, int threads) {
  Layout wanted{srcWidth, srcHeight, dstWidth, dstHeight, src, dst, colorimetry, purpose, threads};
  if (scaler_ && wanted == layout_) return true;
  scaler_.reset();
  const int flags = purpose == Purpose::Encoding ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP : SWS_BICUBIC;
  // One thread unless asked: the callers run conversions on threads of their own. Asked to choose
  // the threads itself in a process of one CPU, swscale (FFmpeg 5.1) loses two frames of its
  // context, 944 bytes a converter: one thread, which it would choose, is asked for instead.
  if (threads == 0 && av_cpu_count() <= 1) threads = 1;
  ScalerPtr scaler = NewScaler(srcWidth, srcHeight, src, dstWidth, dstHeight, dst, flags, threads);
  if (!scaler) return false;
  SwsContext* s = scaler.get();
  av_opt_set_int(s, "src_v_chr_pos", VerticalChromaPosition(src), 0);
  av_opt_set_int(s, "dst_v_chr_pos", VerticalChromaPosition(dst), 0);
  if (sws_init_context(s, nullptr, nullptr) < 0) return false;
  // The matrix and range of the YUV side, stated for every conversion; the RGB side has no
  // range of its own (swscale's 0).
  const int* coefficients = sws_getCoefficients(colorimetry.matrix);
  const int srcRange = HasRange(src) ? colorimetry.fullRange : 0;
  const int dstRange = HasRange(dst) ? colorimetry.fullRange : 0;
  sws_setColorspaceDetails(s, coefficients, srcRange, coefficients, dstRange, 0, 1 << 16, 1 << 16);
  scaler_ = std::move(scaler);
  layout_ = wanted;
  roomyRows_.reset();
  edgeRows_.reset();
  return true;
}

void PictureConverter::ConvertToPacked(const std::uint8_t* const src[4], const int srcStride[4],
                                       std::uint8_t* topRow, std::int64_t stride) {
  const int width = layout_.dstWidth, height = layout_.dstHeight;
  const std::int64_t pixelBytes = av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(layout_.dst)) / 8;
  // swscale's SIMD code writes a row in whole steps of up to 16 pixels. Where a row's stride has
  // no room for its last step, the YUV to RGB path leaves that step out (854 pixels become 848),
  // and other paths spill it into the next row in memory. Rows with room for whole steps are
  // written where they lie, in either order; others are converted into rows of our own.
  const std::int64_t steppedBytes = (width + 15) / 16 * 16 * pixelBytes;
  if ((stride < 0 ? -stride : stride) >= steppedBytes) {
    std::uint8_t* dst[4] = {topRow, nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(scaler_.get(), src, srcStride, 0, layout_.srcHeight, dst, dstStride);
    return;
  }
  const std::int64_t roomyStride = (steppedBytes + 63) / 64 * 64;
  if (!roomyRows_) roomyRows_.reset(new std::uint8_t[static_cast<std::size_t>(roomyStride * height + kPackedPadding)]);
  std::uint8_t* dst[4] = {roomyRows_.get(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(roomyStride), 0, 0, 0};
  sws_scale(scaler_.get(), src, srcStride, 0, layout_.srcHeight, dst, dstStride);
  // A row's padding is zeroed: an uncompressed output writes it as it finds it.
  const std::size_t rowBytes = static_cast<std::size_t>(width * pixelBytes);
  const std::size_t padding = static_cast<std::size_t>(stride < 0 ? -stride : stride) - rowBytes;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = topRow + y * stride;
    std::memcpy(row, roomyRows_.get() + y * roomyStride, rowBytes);
    std::memset(row + rowBytes, 0, padding);
  }
}

void PictureConverter::Convert(const std::uint8_t* const src[4], const int srcStride[4], std::uint8_t* const dst[4],
                               const int dstStride[4]) {
  sws_scale(scaler_.get(), src, srcStride, 0, layout_.srcHeight, dst, dstStride);
}

void PictureConverter::ConvertFromPacked(const std::uint8_t* topRow, std::int64_t stride, std::uint8_t* const dst[4],
                                         const int dstStride[4]) {
  const int height = layout_.srcHeight;
  const std::int64_t rowBytes = stride < 0 ? -stride : stride;
  // Rows enough that the reads past the last one slice's end stay within the picture.
  const std::int64_t wanted = 2 + kPackedPadding / rowBytes;
  const int edge = static_cast<int>(wanted < height ? wanted : height);
  if (!edgeRows_) edgeRows_.reset(new std::uint8_t[static_cast<std::size_t>(rowBytes * edge) + kPackedPadding]());
  // The slices, from the top row down: a bottom-up picture ends in memory with its top rows, a
  // top-down one with its bottom rows.
  const int edgeFirst = stride < 0 ? 0 : height - edge;
  const std::uint8_t* edgeTop = topRow + edgeFirst * stride;
  // Copied in memory order, so that the copy has the picture's own layout.
  const std::uint8_t* lowest = stride < 0 ? edgeTop + (edge - 1) * stride : edgeTop;
  std::memcpy(edgeRows_.get(), lowest, static_cast<std::size_t>(rowBytes * edge));
  const std::uint8_t* edgeCopyTop = stride < 0 ? edgeRows_.get() + (edge - 1) * rowBytes : edgeRows_.get();
  const int srcStride[4] = {static_cast<int>(stride), 0, 0, 0};
  auto slice = [&](const std::uint8_t* first, int y, int rows) {
    if (rows <= 0) return;
    const std::uint8_t* src[4] = {first, nullptr, nullptr, nullptr};
    sws_scale(scaler_.get(), src, srcStride, y, rows, dst, dstStride);
  };
  if (stride < 0) {
    slice(edgeCopyTop, 0, edge);
    slice(topRow + edge * stride, edge, height - edge);
  } else {
    slice(topRow, 0, height - edge);
    slice(edgeCopyTop, height - edge, edge);
  }
}

namespace {
void KeepMemory(void*, std::uint8_t*) {}  // the caller's picture: not ours to free
}  // namespace

bool PictureConverter::ConvertFrame(const std::uint8_t* topRow, std::int64_t stride, AVFrame* dst) {
  if (!source_) source_.reset(av_frame_alloc());
  if (!source_) return false;
  AVFrame* src = source_.get();
  const int height = layout_.srcHeight;
  const std::int64_t bytes = (stride < 0 ? -stride : stride) * height;
  std::uint8_t* lowest = const_cast<std::uint8_t*>(stride < 0 ? topRow + (height - 1) * stride : topRow);
  // A reference of our own on the caller's memory, so that swscale takes the picture as it is
  // rather than copying it.
  src->buf[0] = av_buffer_create(lowest, static_cast<std::size_t>(bytes), KeepMemory, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!src->buf[0]) return false;
  src->format = layout_.src;
  src->width = layout_.srcWidth;
  src->height = height;
  src->data[0] = const_cast<std::uint8_t*>(topRow);
  src->linesize[0] = static_cast<int>(stride);
  const int result = sws_scale_frame(scaler_.get(), dst, src);
  av_frame_unref(src);
  return result >= 0;
}

}  // namespace codec
