/*
 * Turns the compressor table into a list to pick from, and a user's choice into an options record.
 * The list is rebuilt from the table on each call, lookups included, and its honours flags later
 * decide which choices OptionsFor keeps.
 */
#include "platform/codec/compressors.h"

#include <algorithm>

#include "platform/codec/compressor_table.h"

namespace codec {

std::vector<CompressorInfo> InstalledCompressors(bool otherContainers) {
  std::vector<CompressorInfo> list;
  // Keeps the default fccHandler of 0, which FindCompressor matches, and honours flags of false,
  // so OptionsFor drops every choice for it.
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
  // Searches with the other containers' compressors included, so a FourCC the dialog does not list
  // is still found.
  for (const CompressorInfo& info : InstalledCompressors(true))
    if (info.fccHandler == fccHandler) return info;
  return std::nullopt;
}

CompressOptions OptionsFor(const CompressorInfo& compressor, const CompressionChoice& choice) {
  CompressOptions options;
  options.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
  options.fccHandler = compressor.fccHandler;
  // Whole percent, rounded down: a default of 7500 gives 75, which becomes 7500 again below.
  const int defaultPercent = static_cast<int>(std::min<std::uint32_t>(compressor.defaultQuality, 10000) / 100);
  options.dwQuality = compressor.honoursQuality
                          ? static_cast<std::uint32_t>(choice.qualityPercent.value_or(defaultPercent)) * 100
                          : kDefaultQuality;
  options.dwFlags = AVICOMPRESSF_VALID;
  // Without its flag the interval stays 0, meaning not chosen; the data rate works likewise.
  if (choice.keyFrameEvery && compressor.honoursKeyFrames) {
    options.dwFlags |= AVICOMPRESSF_KEYFRAMES;
    options.dwKeyFrameEvery = static_cast<std::uint32_t>(*choice.keyFrameEvery);
  }
  if (choice.kilobytesPerSecond && compressor.honoursDataRate) {
    options.dwFlags |= AVICOMPRESSF_DATARATE;
    // Kilobytes of 1024 bytes: 300 becomes 307200.
    options.dwBytesPerSecond = static_cast<std::uint32_t>(*choice.kilobytesPerSecond) * 1024;
  }
  return options;
}

}  // namespace codec
