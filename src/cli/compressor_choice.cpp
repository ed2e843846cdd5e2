#include "cli/compressor_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace cli {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// ffmpeg's names for our compressors, the encoder's first (as --list-codecs shows it), then
// others users type for the same thing: the codec's name, x264 and xvid without "lib". The
// encoder names are those of the compressor table of the codec layer (a test compares them).
struct FfmpegNames {
  avi::FourCC fourcc;
  std::vector<const char*> names;
};

const std::vector<FfmpegNames>& FfmpegNamesTable() {
  using avi::MakeFourCC;
  static const std::vector<FfmpegNames> table = {
      {0, {"rawvideo"}},
      {MakeFourCC('M', 'J', 'P', 'G'), {"mjpeg"}},
      {MakeFourCC('F', 'M', 'P', '4'), {"mpeg4"}},
      {MakeFourCC('x', 'v', 'i', 'd'), {"libxvid", "xvid"}},
      {MakeFourCC('H', '2', '6', '4'), {"libx264", "h264", "x264"}},
      {MakeFourCC('M', 'P', '4', '3'), {"msmpeg4", "msmpeg4v3"}},
      {MakeFourCC('H', 'F', 'Y', 'U'), {"huffyuv"}},
      {MakeFourCC('F', 'F', 'V', 'H'), {"ffvhuff"}},
      {MakeFourCC('F', 'F', 'V', '1'), {"ffv1"}},
      {MakeFourCC('U', 'L', 'R', 'G'), {"utvideo"}},
      {MakeFourCC('M', '8', 'R', 'G'), {"magicyuv"}},
      {MakeFourCC('Z', 'M', 'B', 'V'), {"zmbv"}},
      {MakeFourCC('M', 'S', 'V', 'C'), {"msvideo1"}},
      {MakeFourCC('c', 'v', 'i', 'd'), {"cinepak"}},
      {MakeFourCC('M', 'P', 'N', 'G'), {"png"}},
  };
  return table;
}

}  // namespace

std::string EncoderNameOf(avi::FourCC fourcc) {
  for (const auto& entry : FfmpegNamesTable())
    if (entry.fourcc == fourcc) return entry.names.front();
  return {};
}

std::string FourCCText(avi::FourCC fourcc) {
  if (fourcc == 0) return "----";
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  return text;
}

std::optional<codec::CompressorInfo> FindCompressor(const std::vector<codec::CompressorInfo>& installed,
                                                    const std::string& wanted) {
  const std::string lower = Lower(wanted);
  if (installed.empty()) return std::nullopt;
  if (wanted.empty() || lower == "uncompressed" || lower == "none" || lower == Lower(codec::kFullFramesName))
    return installed.front();
  for (const auto& c : installed)
    if (c.fccHandler != 0 && FourCCText(c.fccHandler) == wanted) return c;
  const codec::CompressorInfo* match = nullptr;
  int matches = 0;
  for (const auto& c : installed) {
    if ((c.fccHandler != 0 && Lower(FourCCText(c.fccHandler)) == lower) || Lower(c.name) == lower) {
      match = &c;
      ++matches;
    }
  }
  if (matches == 1) return *match;
  for (const auto& entry : FfmpegNamesTable()) {
    for (const char* name : entry.names) {
      if (lower != name) continue;
      for (const auto& c : installed)
        if (c.fccHandler == entry.fourcc) return c;
    }
  }
  return std::nullopt;
}

codec::CompressOptions MakeCompressOptions(const codec::CompressorInfo& c, const CompressorSettings& settings,
                                           std::vector<std::string>* ignored) {
  // As the dialog's Options(): quality in steps of 100 (its slider shows percent), key frames
  // and data rate only where the compressor honours them.
  codec::CompressOptions options;
  options.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
  options.fccHandler = c.fccHandler;
  const int defaultQuality = static_cast<int>(std::min<std::uint32_t>(c.defaultQuality, 10000) / 100);
  options.dwQuality = c.honoursQuality ? static_cast<std::uint32_t>(settings.quality.value_or(defaultQuality)) * 100
                                       : codec::kDefaultQuality;
  options.dwFlags = codec::AVICOMPRESSF_VALID;
  if (settings.quality && !c.honoursQuality) ignored->push_back("--quality");
  if (settings.keyFrameEvery) {
    if (c.honoursKeyFrames) {
      options.dwFlags |= codec::AVICOMPRESSF_KEYFRAMES;
      options.dwKeyFrameEvery = static_cast<std::uint32_t>(*settings.keyFrameEvery);
    } else {
      ignored->push_back("--keyframes");
    }
  }
  if (settings.dataRate) {
    if (c.honoursDataRate) {
      options.dwFlags |= codec::AVICOMPRESSF_DATARATE;
      options.dwBytesPerSecond = static_cast<std::uint32_t>(*settings.dataRate) * 1024;
    } else {
      ignored->push_back("--data-rate");
    }
  }
  return options;
}

std::string CodecTable(const std::vector<codec::CompressorInfo>& installed) {
  std::string table = "FourCC  quality  keyframes  data-rate  lossless  ffmpeg    name\n";
  char line[256];
  for (const auto& c : installed) {
    const std::string encoder = EncoderNameOf(c.fccHandler);
    std::snprintf(line, sizeof line, "%-6s  %-7s  %-9s  %-9s  %-8s  %-8s  %s\n", FourCCText(c.fccHandler).c_str(),
                  c.honoursQuality ? "yes" : "-", c.honoursKeyFrames ? "yes" : "-", c.honoursDataRate ? "yes" : "-",
                  c.lossless ? "yes" : "-", encoder.empty() ? "-" : encoder.c_str(), c.name.c_str());
    table += line;
  }
  return table;
}

}  // namespace cli
