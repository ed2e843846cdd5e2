/*
 * Turns the compressor table into the records callers see, rebuilt on each call, and looks a
 * FourCC up by scanning that same list.
 */
#include "platform/codec/compressors.h"

#include "platform/codec/compressor_table.h"

namespace codec {

std::vector<CompressorInfo> InstalledCompressors(bool otherContainers) {
  std::vector<CompressorInfo> list;
  // Its fccHandler stays at the default 0, which FindCompressor relies on to match uncompressed
  // frames.
  CompressorInfo full;
  full.name = kFullFramesName;
  full.encoder = "rawvideo";
  full.lossless = true;
  list.push_back(full);
  for (const CompressorEntry& entry : KnownCompressors()) {
    if (!IsInstalled(entry) || (!entry.inDialog && !otherContainers)) continue;
    CompressorInfo info;
    info.fccHandler = entry.fourcc;
    info.name = entry.name;
    info.encoder = entry.encoder;
    info.inDialog = entry.inDialog;
    // Motion JPEG, with QScale and EveryFrame, gets honoursQuality true and honoursKeyFrames
    // false.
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

std::optional<CompressorInfo> FindCompressor(avi::FourCC fccHandler) {
  if (fccHandler == avi::MakeFourCC('D', 'I', 'B', ' ')) fccHandler = 0;
  // Searches with true, so a FourCC the dialog leaves out, such as 'HEVC', is still found when
  // installed. The list is a temporary, hence the result is a copy.
  for (const CompressorInfo& info : InstalledCompressors(true))
    if (info.fccHandler == fccHandler) return info;
  return std::nullopt;
}

}  // namespace codec
