// The compressors this program offers: which libavcodec encoder stands behind each, the FourCC
// it writes, the pixel format our 24-bit pictures become for it, and how it takes quality,
// key-frame interval and data rate (measured on this machine's libavcodec, see the tests).
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/avi/avi_types.h"

namespace codec {

enum class QualityControl {
  None,     // lossless, or a fixed quality
  QScale,   // AV_CODEC_FLAG_QSCALE, global_quality and every frame's quality
  FrameLambda,  // every frame's quality only (the encoder reads no flag)
  Crf,      // libx264's constant rate factor
};

enum class KeyFrameControl {
  EveryFrame,        // intra-only: every frame is a key frame
  GopSize,           // gop_size frames apart
  KeyintMin,         // keyint_min frames apart (ZMBV)
  KeyintMinPlusOne,  // keyint_min + 1 frames apart (MS Video 1)
};

struct CompressorEntry {
  const char* encoder;  // libavcodec encoder name
  const char* name;     // shown in the compression dialog
  avi::FourCC fourcc;   // written as biCompression and fccHandler
  AVPixelFormat format;
  QualityControl quality;
  KeyFrameControl keyFrames;
  bool dataRate;        // honours a bit rate
  bool lossless;        // for 24-bit RGB pictures
  bool evenSize;        // takes only even widths and heights (checked before opening: x264
                        // leaks memory when it refuses a size)
  std::uint32_t defaultQuality;
  std::uint32_t defaultKeyFrameEvery;  // the encoder's own interval (1: every frame)
  bool inDialog;        // offered by the compression dialog (the compressors of AVI files)
  const char* options;  // the encoder's own options, "key=value:key=value", or null
};

// Every compressor we know, in the order the dialog lists them (whether installed or not).
const std::vector<CompressorEntry>& KnownCompressors();

// True when this machine's libavcodec has the encoder.
bool IsInstalled(const CompressorEntry& entry);

// The installed compressor that writes `fourcc`, or null.
const CompressorEntry* FindInstalledCompressor(avi::FourCC fourcc);

}  // namespace codec
