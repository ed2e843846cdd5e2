// Pixel format conversion with libswscale, and the colour rules every conversion of the
// program follows. Decoding turns a YUV picture into RGB with the matrix and range the picture
// declares; encoding turns RGB into YUV with BT.601 (and says so where the codec can carry it).
// Decoding a file we wrote therefore gives back the colours we were given.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/codec/ffmpeg_handles.h"

namespace codec {

struct YuvColorimetry {
  int matrix = SWS_CS_ITU601;  // an SWS_CS_* index for sws_getCoefficients
  bool fullRange = false;      // 0..255 (JPEG) rather than 16..235 (video)
  bool operator==(const YuvColorimetry&) const = default;
};

// A decoded picture's own colorimetry: its signalled matrix, BT.601 when it signals none (as
// the ffmpeg CLI decides), and its range, full for the JPEG formats unless it says otherwise.
YuvColorimetry DecodedColorimetry(const AVFrame& frame);

// What the compressors write for pictures of width × height: the matrix players assume for a
// picture of that size where nothing says which (BT.709 from 1280 columns or 720 lines up, BT.601 below), and
// that the encoder states where its codec can (EncodingColorTags); the JPEG formats BT.601 at
// full range, as JFIF defines them; video range otherwise.
YuvColorimetry EncodingColorimetry(AVPixelFormat codecFormat, int width, int height);

// The colour description an encoder of such pictures states (matrix, primaries, transfer).
struct ColorTags {
  AVColorSpace space = AVCOL_SPC_SMPTE170M;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};
ColorTags EncodingColorTags(AVPixelFormat codecFormat, int width, int height);

// Bytes that must follow a picture that swscale writes or reads: its SIMD code runs a few
// pixels past the end of a row.
inline constexpr int kPackedPadding = 256;


// One swscale conversion between two picture layouts, set up once and reused for every frame
// of the same layout.
class PictureConverter {
 public:
  // What a conversion is for. Decoded pictures are converted as the ffmpeg CLI converts them
  // (bicubic, MPEG-2 chroma siting for 4:2:0) so that our pictures equal the ones it decodes.
  // Pictures for a compressor are converted with accurate rounding and chroma taken from
  // every pixel: swscale's fast RGB to 4:2:0 path turns neutral grey into U = V = 127, a tint
  // that would grow with every decode and re-encode.
  enum class Purpose { Decoding, Encoding };

  // Prepares the conversion, or keeps the prepared one when nothing changed. False when
  // swscale refuses.
  // `threads` are swscale's own slice threads for ConvertFrame (0: one per core); the other
  // conversions run on the caller's thread.
  bool Prepare(int srcWidth, int srcHeight, AVPixelFormat src, int dstWidth, int dstHeight, AVPixelFormat dst,
               YuvColorimetry colorimetry, Purpose purpose = Purpose::Decoding, int threads = 1);

  // Converts a whole picture into planes of our own (libavcodec frames).
  void Convert(const std::uint8_t* const src[4], const int srcStride[4], std::uint8_t* const dst[4],
               const int dstStride[4]);

  // Converts a whole packed picture, given by its top row and stride (negative for bottom-up
  // rows), that has no room to spare after its last byte in memory: the caller's own buffer,
  // read where it lies. swscale's SIMD code reads a few bytes past the end of each row, which
  // the other rows take; the last two rows in memory are read from a padded copy instead, as a
  // slice of their own. The result is that of converting the whole picture at once.
  void ConvertFromPacked(const std::uint8_t* topRow, std::int64_t stride, std::uint8_t* const dst[4],
                         const int dstStride[4]);

  // Converts a whole packed picture that has kPackedPadding bytes to spare after its last byte
  // in memory, where it lies, on swscale's slice threads, into a frame of our own (refcounted
  // and writable). The result is that of converting it on one thread. False when swscale fails.
  bool ConvertFrame(const std::uint8_t* topRow, std::int64_t stride, AVFrame* dst);

  // Converts a whole picture into a packed one given by its top row and stride, negative for
  // bottom-up rows, every pixel of every row whatever the width. swscale's SIMD code writes past
  // the end of a row: the memory after the picture's last byte must have kPackedPadding bytes to
  // spare, and rows without room for the overrun in their stride are converted into rows of our
  // own and copied, so that no row is cut short or spoils another.
  void ConvertToPacked(const std::uint8_t* const src[4], const int srcStride[4], std::uint8_t* topRow,
                       std::int64_t stride);

 private:
  struct Layout {
    int srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
    AVPixelFormat src = AV_PIX_FMT_NONE, dst = AV_PIX_FMT_NONE;
    YuvColorimetry colorimetry;
    Purpose purpose = Purpose::Decoding;
    int threads = 1;
    bool operator==(const Layout&) const = default;
  };
  Layout layout_;
  ScalerPtr scaler_;
  std::unique_ptr<std::uint8_t[]> roomyRows_;  // ConvertToPacked's rows where the caller's have no room
  std::unique_ptr<std::uint8_t[]> edgeRows_;   // ConvertFromPacked's copy of the last rows in memory
  FramePtr source_;                            // ConvertFrame's view of the caller's picture
};

}  // namespace codec
