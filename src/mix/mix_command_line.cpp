/*
 * Turns a mix into one line of shell text. WindowMixCommandLine gathers the window's source,
 * picture, placement and last recorded mix into a MixCommand; MixCommandLine turns that into a
 * list of plain words, and quotes each word only when joining them. Because quoting comes last,
 * the steps that add words must add them raw, one argument per entry, or they would be quoted
 * twice.
 */
#include "mix/mix_command_line.h"

#include <algorithm>
#include <filesystem>

#include "mix/last_mix.h"
#include "overlay/overlay_image.h"
#include "platform/imaging/wide_path.h"
#include "preview/source_video.h"

namespace {

// The characters that may stand unquoted. Anything outside the list, such as a space, a backslash
// or a non-ASCII byte, makes ShellWord quote the whole word.
bool IsPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./+,:=@%").find(c) != std::string_view::npos;
}

std::string FourCCText(avi::FourCC fourcc) {
  std::string text;
  // The lowest byte is the first character: 0x44495658 gives 58, 56, 49, 44, which is XVID.
  for (int i = 0; i < 4; ++i) text += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
  return text;
}

const char* PositionName(engine::Anchor anchor) {
  switch (anchor) {
    case engine::Anchor::TopLeft: return "top-left";
    case engine::Anchor::TopRight: return "top-right";
    case engine::Anchor::BottomLeft: return "bottom-left";
    case engine::Anchor::BottomRight: return "bottom-right";
    case engine::Anchor::Center: return "center";
  }
  // Reached only by a value outside the enumerators above.
  return "top-left";
}

// The reverse of kelvane-mix's choice of options: -q where the quality differs from the
// compressor's default (which kelvane-mix fills in without -q), -k and -r where the dialog
// asked for a key-frame interval or a data rate (kelvane-mix asks for them only with these).
void AppendCompression(std::vector<std::string>* words, const codec::CompressOptions& options,
                       const std::vector<codec::CompressorInfo>& installed) {
  if (options.fccHandler == 0) return;  // uncompressed frames, kelvane-mix's default
  const auto info = std::find_if(installed.begin(), installed.end(),
                                 [&](const codec::CompressorInfo& c) { return c.fccHandler == options.fccHandler; });
  // A compressor not in the installed list still gets its -c, but no -q, -k or -r, since what it
  // honours is unknown.
  const bool known = info != installed.end();
  words->insert(words->end(), {"-c", FourCCText(options.fccHandler)});
  if (known && info->honoursQuality && options.dwQuality <= 10000) {
    // Both sides are compared as whole percents, as -q carries them: 7550 against a default of
    // 7500 is 75 against 75, so no -q is written. The default is capped at 10000 first, so a
    // larger one counts as 100.
    const std::uint32_t quality = options.dwQuality / 100;
    if (quality != std::min<std::uint32_t>(info->defaultQuality, 10000) / 100)
      words->insert(words->end(), {"-q", std::to_string(quality)});
  }
  if (known && info->honoursKeyFrames && (options.dwFlags & codec::AVICOMPRESSF_KEYFRAMES) &&
      options.dwKeyFrameEvery >= 1)
    words->insert(words->end(), {"-k", std::to_string(options.dwKeyFrameEvery)});
  // Below 1024 bytes the division would give -r 0. Fractions are dropped: 2500 bytes per second
  // becomes -r 2.
  if (known && info->honoursDataRate && (options.dwFlags & codec::AVICOMPRESSF_DATARATE) &&
      options.dwBytesPerSecond >= 1024)
    words->insert(words->end(), {"-r", std::to_string(options.dwBytesPerSecond / 1024)});
}

// Relative paths are resolved against the current directory, so that the line also works from
// another one. If that fails, the path is returned as given.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

std::string ShellWord(std::string_view word) {
  // The empty word needs its own test: all_of is true for it, and unquoted it would vanish from
  // the line instead of being passed as an empty argument.
  if (!word.empty() && std::all_of(word.begin(), word.end(), IsPlain)) return std::string(word);
  std::string quoted = "'";
  // A single quote closes the quoted part, adds an escaped quote and opens a new part: it's
  // becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string MixCommandLine(const MixCommand& command, const std::vector<codec::CompressorInfo>& installed) {
  std::vector<std::string> words = {"kelvane-mix"};
  if (!command.picture.empty()) {
    const engine::Placement& p = command.placement;
    words.insert(words.end(), {"-p", command.picture});
    if (p.anchor != engine::Anchor::TopLeft) words.insert(words.end(), {"--position", PositionName(p.anchor)});
    // One option carries both margins, so a zero is written beside a nonzero one: 12 and 0 give
    // 12,0.
    if (p.marginX != 0 || p.marginY != 0)
      words.insert(words.end(), {"--margin", std::to_string(p.marginX) + "," + std::to_string(p.marginY)});
    if (p.opacityPercent != 100) words.insert(words.end(), {"--opacity", std::to_string(p.opacityPercent)});
    // A width in pixels wins over a percentage when both are set; with neither, the option is left
    // out.
    if (p.pictureWidth > 0) words.insert(words.end(), {"--picture-width", std::to_string(p.pictureWidth)});
    else if (p.pictureWidthPercent > 0)
      words.insert(words.end(), {"--picture-width", std::to_string(p.pictureWidthPercent) + "%"});
  }
  if (command.compression) AppendCompression(&words, *command.compression, installed);
  if (!command.output.empty()) words.insert(words.end(), {"-o", command.output});
  // A source that looks like an option is still a source after "--".
  if (!command.source.empty() && command.source[0] == '-') words.push_back("--");
  words.push_back(command.source.empty() ? "SOURCE.avi" : command.source);

  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += ShellWord(word);
  }
  return line;
}

std::string WindowMixCommandLine(const engine::Placement& placement) {
  MixCommand command;
  const SourceVideo& source = SourceVideo::Instance();
  // An unset path stays empty, so that MixCommandLine writes its placeholder.
  if (source.path[0] != '\0') command.source = Absolute(source.path.data());
  const overlay::OverlayImage& overlay = overlay::OverlayImage::Instance();
  std::string picture;
  if (overlay.bitmap && overlay.widePath[0] != 0 &&
      imaging::WidePathToNarrow(std::u16string_view(overlay.widePath.data()), &picture))
    command.picture = Absolute(picture);
  command.placement = placement;
  // Before any mix is recorded, output and compression stay empty and their options are left out.
  if (std::optional<LastMixChoice> last = LastMix::Get()) {
    command.output = Absolute(last->output);
    command.compression = last->compression;
  }
  // Listed on the first call and kept: a compressor installed later is not seen until the program
  // restarts.
  static const std::vector<codec::CompressorInfo> installed = codec::InstalledCompressors();
  return MixCommandLine(command, installed);
}
