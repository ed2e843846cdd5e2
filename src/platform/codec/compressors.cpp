#include "platform/codec/compressors.h"

#include "platform/codec/compressor_table.h"

namespace codec {

std::vector<CompressorInfo> InstalledCompressors() {
  std::vector<CompressorInfo> list;
  CompressorInfo full;
  full.name = kFullFramesName;
  full.lossless = true;
  list.push_back(full);
  for (const CompressorEntry& entry : KnownCompressors()) {
    if (!IsInstalled(entry)) continue;
    CompressorInfo info;
    info.fccHandler = entry.fourcc;
    info.name = entry.name;
    info.honoursQuality = entry.quality != QualityControl::None;
    info.honoursKeyFrames = entry.keyFrames != KeyFrameControl::EveryFrame;
    info.honoursDataRate = entry.dataRate;
    info.lossless = entry.lossless;
    info.defaultQuality = entry.defaultQuality;
    info.defaultKeyFrameEvery = entry.defaultKeyFrameEvery;
    list.push_back(info);
  }
  return list;
}

}  // namespace codec
