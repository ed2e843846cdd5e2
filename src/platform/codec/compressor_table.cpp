#include "platform/codec/compressor_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace codec {

namespace {
using avi::MakeFourCC;
}  // namespace

const std::vector<CompressorEntry>& KnownCompressors() {
  // Pixel formats: the lossless codecs take RGB (planar or packed, as each one stores it) so
  // that 24-bit pictures come back bit for bit; the lossy ones take the YUV layout every
  // player of them reads: 4:2:0, BT.601, video range, and full range for Motion JPEG (JFIF).
  static const std::vector<CompressorEntry> entries = {
      // JFIF 4:2:0 full range, the layout of camera and capture-card MJPEG. No data rate: every
      // frame is a key frame, and its rate control writes several times a low rate asked.
      {"mjpeg", "Motion JPEG", MakeFourCC('M', 'J', 'P', 'G'), AV_PIX_FMT_YUVJ420P, QualityControl::QScale,
       KeyFrameControl::EveryFrame, false, false, false, 7500, 1, true, nullptr},
      {"mpeg4", "MPEG-4 Video (FFmpeg)", MakeFourCC('F', 'M', 'P', '4'), AV_PIX_FMT_YUV420P, QualityControl::QScale,
       KeyFrameControl::GopSize, true, false, false, 7500, 12, true, nullptr},
      // No data rate: Xvid's own rate control writes twice a low rate asked over a short video.
      {"libxvid", "Xvid MPEG-4", MakeFourCC('x', 'v', 'i', 'd'), AV_PIX_FMT_YUV420P, QualityControl::QScale,
       KeyFrameControl::GopSize, false, false, true, 7500, 12, true, nullptr},
      {"libx264", "H.264 (x264)", MakeFourCC('H', '2', '6', '4'), AV_PIX_FMT_YUV420P, QualityControl::Crf,
       KeyFrameControl::GopSize, true, false, true, 5500, 12, true, nullptr},
      {"msmpeg4", "Microsoft MPEG-4 Version 3", MakeFourCC('M', 'P', '4', '3'), AV_PIX_FMT_YUV420P,
       QualityControl::QScale, KeyFrameControl::GopSize, true, false, false, 7500, 12, true, nullptr},
      // Packed RGB, the 24-bit mode of the original HuffYUV codec.
      {"huffyuv", "HuffYUV", MakeFourCC('H', 'F', 'Y', 'U'), AV_PIX_FMT_RGB24, QualityControl::None,
       KeyFrameControl::EveryFrame, false, true, false, 10000, 1, true, nullptr},
      {"ffvhuff", "FFV Huffyuv", MakeFourCC('F', 'F', 'V', 'H'), AV_PIX_FMT_RGB24, QualityControl::None,
       KeyFrameControl::EveryFrame, false, true, false, 10000, 1, true, nullptr},
      // 8-bit RGB with FFV1's reversible colour transform; its non-key frames carry the
      // coder state over, so the key-frame interval matters.
      {"ffv1", "FFV1", MakeFourCC('F', 'F', 'V', '1'), AV_PIX_FMT_BGR0, QualityControl::None,
       KeyFrameControl::GopSize, false, true, false, 10000, 12, true, nullptr},
      // Planar RGB: UtVideo's ULRG and MagicYUV's M8RG modes.
      {"utvideo", "Ut Video (RGB)", MakeFourCC('U', 'L', 'R', 'G'), AV_PIX_FMT_GBRP, QualityControl::None,
       KeyFrameControl::EveryFrame, false, true, false, 10000, 1, true, nullptr},
      {"magicyuv", "MagicYUV (RGB)", MakeFourCC('M', '8', 'R', 'G'), AV_PIX_FMT_GBRP, QualityControl::None,
       KeyFrameControl::EveryFrame, false, true, false, 10000, 1, true, nullptr},
      // 32-bit: the deepest mode this libavcodec's ZMBV encoder has.
      {"zmbv", "Zip Motion Blocks Video", MakeFourCC('Z', 'M', 'B', 'V'), AV_PIX_FMT_BGR0, QualityControl::None,
       KeyFrameControl::KeyintMin, false, true, false, 10000, 25, true, nullptr},
      // 15-bit RGB, the codec's only mode; its quality is fixed.
      {"msvideo1", "Microsoft Video 1", MakeFourCC('M', 'S', 'V', 'C'), AV_PIX_FMT_RGB555LE, QualityControl::None,
       KeyFrameControl::KeyintMinPlusOne, false, false, false, 7500, 26, true, nullptr},
      {"cinepak", "Cinepak", MakeFourCC('c', 'v', 'i', 'd'), AV_PIX_FMT_RGB24, QualityControl::FrameLambda,
       KeyFrameControl::GopSize, false, false, false, 7500, 12, true, nullptr},
      {"png", "PNG", MakeFourCC('M', 'P', 'N', 'G'), AV_PIX_FMT_RGB24, QualityControl::None,
       KeyFrameControl::EveryFrame, false, true, false, 10000, 1, true, nullptr},
      // For the other containers (MKV, MP4, MOV, WebM; `kelvane-mix`): not in the compression
      // dialog, whose compressors are the ones an AVI file carries and its players read.
      {"libx265", "H.265 (x265)", MakeFourCC('H', 'E', 'V', 'C'), AV_PIX_FMT_YUV420P, QualityControl::Crf,
       KeyFrameControl::GopSize, true, false, true, 5500, 12, false, "x265-params=log-level=none"},
      // Constant quality needs no bit rate; the speed of a desktop tool, on every core's rows.
      {"libvpx-vp9", "VP9 (libvpx)", MakeFourCC('V', 'P', '9', '0'), AV_PIX_FMT_YUV420P, QualityControl::Crf,
       KeyFrameControl::GopSize, true, false, true, 5500, 12, false, "cpu-used=4:row-mt=1"},
      {"libsvtav1", "AV1 (SVT-AV1)", MakeFourCC('A', 'V', '0', '1'), AV_PIX_FMT_YUV420P, QualityControl::Crf,
       KeyFrameControl::GopSize, false, false, true, 5500, 12, false, "preset=8"},
      // 4:2:2 10-bit, the layout editing software expects; every frame a key frame.
      {"prores_ks", "Apple ProRes 422 HQ", MakeFourCC('a', 'p', 'c', 'h'), AV_PIX_FMT_YUV422P10LE,
       QualityControl::None, KeyFrameControl::EveryFrame, false, false, false, 10000, 1, false, "profile=hq"},
      {"dnxhd", "Avid DNxHR HQ", MakeFourCC('A', 'V', 'd', 'h'), AV_PIX_FMT_YUV422P, QualityControl::None,
       KeyFrameControl::EveryFrame, false, false, true, 10000, 1, false, "profile=dnxhr_hq"},
  };
  return entries;
}

bool IsInstalled(const CompressorEntry& entry) { return avcodec_find_encoder_by_name(entry.encoder) != nullptr; }

const CompressorEntry* FindInstalledCompressor(avi::FourCC fourcc) {
  for (const CompressorEntry& entry : KnownCompressors())
    if (entry.fourcc == fourcc && IsInstalled(entry)) return &entry;
  return nullptr;
}

}  // namespace codec
