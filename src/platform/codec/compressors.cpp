#include "platform/codec/compressors.h"

#include "platform/codec/compressor_table.h"

namespace codec {

std::vector<CompressorInfo> InstalledCompressors() {
  std::vector<CompressorInfo> list;
  CompressorInfo full;
  full.name = kFullFramesName;
  full.lossless = true;
  list.push_back(full);
  for (const CompressorSpec& spec : KnownCompressors()) {
    if (!IsInstalled(spec)) continue;
    CompressorInfo info;
    info.fccHandler = spec.fourcc;
    info.name = spec.name;
    info.honoursQuality = spec.quality != QualityControl::None;
    info.honoursKeyFrames = spec.keyFrames != KeyFrameControl::EveryFrame;
    info.honoursDataRate = spec.dataRate;
    info.lossless = spec.lossless;
    info.defaultQuality = spec.defaultQuality;
    info.defaultKeyFrameEvery = spec.defaultKeyFrameEvery;
    list.push_back(info);
  }
  return list;
}

}  // namespace codec
