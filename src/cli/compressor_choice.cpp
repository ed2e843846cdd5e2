/*
 * Turns the text a user types for a compressor into one entry of the installed list, turns that
 * entry plus the given settings into an options record, and prints the list as a table. A search
 * goes from the strictest reading to the loosest: exact FourCC, then FourCC or display name in any
 * case, then encoder name or alias. The default chosen for a container is itself a name for that
 * search. Nothing is kept between calls.
 */
#include "cli/compressor_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/media/containers.h"

namespace cli {

namespace {

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Other names users type for a compressor, beside its encoder's (which the codec layer gives):
// the codec's name, and the encoders' names without "lib".
struct Alias {
  // Must be lower case, as must the encoder: both are compared with lowered text.
  const char* alias;
  const char* encoder;
};
constexpr Alias kAliases[] = {
    {"xvid", "libxvid"},   {"h264", "libx264"},     {"x264", "libx264"},    {"msmpeg4v3", "msmpeg4"},
    {"hevc", "libx265"},   {"h265", "libx265"},     {"x265", "libx265"},    {"vp9", "libvpx-vp9"},
    {"av1", "libsvtav1"},  {"svtav1", "libsvtav1"}, {"prores", "prores_ks"}, {"dnxhr", "dnxhd"},
};

}  // namespace

std::string EncoderNameOf(avi::FourCC fourcc) {
  const std::optional<codec::CompressorInfo> c = codec::FindCompressor(fourcc);
  return c ? c->encoder : std::string();
}

std::string FourCCText(avi::FourCC fourcc) {
  if (fourcc == 0) return "----";
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character: 0x47504A4D gives "MJPG".
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  return text;
}

std::optional<codec::CompressorInfo> FindCompressor(const std::vector<codec::CompressorInfo>& installed,
                                                    const std::string& wanted) {
  const std::string lower = Lower(wanted);
  if (installed.empty()) return std::nullopt;
  // The list's first entry stands for uncompressed, so callers must keep it in front.
  if (wanted.empty() || lower == "uncompressed" || lower == "none" || lower == Lower(codec::kFullFramesName))
    return installed.front();
  // Exact case goes first so that FourCCs differing only in case can each be picked.
  for (const auto& c : installed)
    if (c.fccHandler != 0 && FourCCText(c.fccHandler) == wanted) return c;
  const codec::CompressorInfo* match = nullptr;
  int matches = 0;
  for (const auto& c : installed) {
    // An entry matching by both FourCC and name counts once; two matching entries are ambiguous
    // and leave the choice to the encoder search below.
    if ((c.fccHandler != 0 && Lower(FourCCText(c.fccHandler)) == lower) || Lower(c.name) == lower) {
      match = &c;
      ++matches;
    }
  }
  if (matches == 1) return *match;
  // Text that is no alias is tried as an encoder name itself; "h265" becomes "libx265". The first
  // entry with that encoder wins.
  std::string encoder = lower;
  for (const Alias& a : kAliases)
    if (lower == a.alias) encoder = a.encoder;
  for (const auto& c : installed)
    if (Lower(c.encoder) == encoder) return c;
  return std::nullopt;
}

// A setting counts as given when it holds a value, so a quality of 0 is reported too. Reporting
// does not clear it: OptionsFor receives all three as entered.
codec::CompressOptions MakeCompressOptions(const codec::CompressorInfo& c, const CompressorSettings& settings,
                                           std::vector<std::string>* ignored) {
  // What the dialog grays, the command line ignores, and says so.
  if (settings.quality && !c.honoursQuality) ignored->push_back("--quality");
  if (settings.keyFrameEvery && !c.honoursKeyFrames) ignored->push_back("--keyframes");
  if (settings.dataRate && !c.honoursDataRate) ignored->push_back("--data-rate");
  return codec::OptionsFor(c, {settings.quality, settings.keyFrameEvery, settings.dataRate});
}

std::string DefaultCodecFor(media::Container container) {
  switch (container) {
    case media::Container::Avi: return "";
    case media::Container::WebM: return "libvpx-vp9";
    default: return "libx264";
  }
}

std::string CodecTable(const std::vector<codec::CompressorInfo>& installed) {
  std::string table =
      "FourCC  quality  keyframes  data-rate  lossless  ffmpeg      containers             name\n";
  char line[320];
  for (const auto& c : installed) {
    std::string containers;
    for (media::Container container : media::AllContainers()) {
      if (!media::TakesVideo(container, c.encoder.c_str())) continue;
      if (!containers.empty()) containers += ",";
      containers += media::FormatName(container);
    }
    // The widths repeat the heading's; a longer value is not cut to its column but shifts the rest
    // of its row.
    std::snprintf(line, sizeof line, "%-6s  %-7s  %-9s  %-9s  %-8s  %-10s  %-21s  %s\n",
                  FourCCText(c.fccHandler).c_str(), c.honoursQuality ? "yes" : "-", c.honoursKeyFrames ? "yes" : "-",
                  c.honoursDataRate ? "yes" : "-", c.lossless ? "yes" : "-", c.encoder.empty() ? "-" : c.encoder.c_str(),
                  containers.empty() ? "-" : containers.c_str(), c.name.c_str());
    table += line;
  }
  return table;
}

}  // namespace cli
