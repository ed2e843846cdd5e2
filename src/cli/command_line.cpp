/*
 * Turns the program's arguments into one CommandLine, or into a usage error for the first fault
 * found. ParseCommandLine walks the arguments once, and looks each option up in tables whose
 * handlers write straight into the result, with small parsers for numbers, margins and widths
 * beneath them. Rules that involve several options wait until the walk is over, so the order in
 * which options are given does not matter to them. The help text is a separate literal that is not
 * built from those tables, so a change to an option has to be made in both places.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "cli/cli_codes.h"

namespace cli {

namespace {

// A whole decimal integer within [low, high]; no sign for a non-negative range, no spaces.
bool ParseInt(const std::string& text, int low, int high, int* value) {
  int v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // Three kinds of bad text end here: no digits or a number too large for int (ec is set),
  // trailing characters (ptr stops early, as at the p of "12px"), and a number outside the range.
  // `*value` is written only after this test, so a handler can pass a field of the result directly
  // and a refused value leaves it as it was.
  if (text.empty() || ec != std::errc() || ptr != end || v < low || v > high) return false;
  *value = v;
  return true;
}

// 1048576, the largest margin accepted in either direction.
constexpr int kMaxPixels = 1 << 20;

// Takes "10" as 10 for both margins and "10,-5" as X 10 and Y -5. The split is at the first comma,
// so "1,2,3" leaves "2,3" for Y, which ParseInt refuses, as it does the empty half of "10," or
// ",10".
bool ParseMargin(const std::string& text, engine::Placement* placement) {
  const auto comma = text.find(',');
  int x = 0, y = 0;
  if (comma == std::string::npos) {
    if (!ParseInt(text, -kMaxPixels, kMaxPixels, &x)) return false;
    y = x;
  } else if (!ParseInt(text.substr(0, comma), -kMaxPixels, kMaxPixels, &x) ||
             !ParseInt(text.substr(comma + 1), -kMaxPixels, kMaxPixels, &y)) {
    return false;
  }
  // Stored only once both halves have parsed, so a bad Y does not leave a new X behind.
  placement->marginX = x;
  placement->marginY = y;
  return true;
}

// Reads "50%" as a percentage and "300" as pixels. A lone "%" leaves an empty number, which
// ParseInt refuses.
bool ParsePictureWidth(const std::string& text, engine::Placement* placement) {
  int v = 0;
  if (!text.empty() && text.back() == '%') {
    if (!ParseInt(text.substr(0, text.size() - 1), 1, 1000, &v)) return false;
    placement->pictureWidthPercent = v;
    // At most one of the two widths is non-zero. Clearing the other here and in the pixel branch
    // lets the last of several --picture-width options win: "50%" and then "300" ends as 300
    // pixels and 0 percent.
    placement->pictureWidth = 0;
    return true;
  }
  if (!ParseInt(text, 1, 16384, &v)) return false;
  placement->pictureWidth = v;
  placement->pictureWidthPercent = 0;
  return true;
}

}  // namespace

// Options and sources may be mixed in any order, and sources keep the order they were given in. A
// value option given twice keeps its last value, since each handler overwrites what the one before
// stored.
platform::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  auto fail = [](std::string text) { return platform::Error(CLI_E_USAGE, std::move(text)); };

  // Options that take a value: the handler stores it, or returns false when it is not valid.
  using Handler = std::function<bool(const std::string&)>;
  // One row of the table of options with a value. A shortName of 0 means that the option has only
  // its long form. `expects` has to read well after both "needs" and "takes", as in "--quality
  // takes 0 to 100, not '120'".
  struct ValueOption {
    char shortName;
    const char* expects;  // for the error message
    Handler handle;
  };
  // Built anew on each call, because the handlers hold references to this call's `line`. The name
  // tables inside some handlers capture nothing, so they can be static.
  const std::map<std::string, ValueOption> valued = {
      {"picture", {'p', "a file", [&](const std::string& v) { line.picture = v; return !v.empty(); }}},
      {"output", {'o', "a path", [&](const std::string& v) { line.output = v; return !v.empty(); }}},
      {"codec", {'c', "a name or FourCC", [&](const std::string& v) { line.codec = v; return !v.empty(); }}},
      {"quality", {'q', "0 to 100", [&](const std::string& v) { int q; return ParseInt(v, 0, 100, &q) && (line.quality = q, true); }}},
      {"keyframes", {'k', "a number of frames from 1 to 1000000", [&](const std::string& v) { int k; return ParseInt(v, 1, 1000000, &k) && (line.keyFrameEvery = k, true); }}},
      {"data-rate", {'r', "KB/s from 1 to 4000000", [&](const std::string& v) { int r; return ParseInt(v, 1, 4000000, &r) && (line.dataRate = r, true); }}},
      {"position", {0, "top-left, top-right, bottom-left, bottom-right or center", [&](const std::string& v) {
         static const std::map<std::string, engine::Anchor> anchors = {
             {"top-left", engine::Anchor::TopLeft}, {"top-right", engine::Anchor::TopRight},
             {"bottom-left", engine::Anchor::BottomLeft}, {"bottom-right", engine::Anchor::BottomRight},
             {"center", engine::Anchor::Center}, {"centre", engine::Anchor::Center}};
         auto it = anchors.find(v);
         if (it == anchors.end()) return false;
         line.placement.anchor = it->second;
         return true;
       }}},
      {"margin", {0, "X or X,Y in pixels", [&](const std::string& v) { return ParseMargin(v, &line.placement); }}},
      {"opacity", {0, "0 to 100", [&](const std::string& v) { return ParseInt(v, 0, 100, &line.placement.opacityPercent); }}},
      {"picture-width", {0, "pixels (1 to 16384) or a percentage of the frame's width (1% to 1000%)", [&](const std::string& v) { return ParsePictureWidth(v, &line.placement); }}},
      {"jobs", {'j', "0 (one per core) to 256", [&](const std::string& v) { return ParseInt(v, 0, 256, &line.jobs); }}},
      {"format", {0, "avi, mkv, mp4, mov or webm", [&](const std::string& v) {
         media::Container c;
         if (!media::ContainerForName(v, &c)) return false;
         line.format = c;
         return true;
       }}},
      {"video-stream", {0, "a stream number from 0", [&](const std::string& v) { return ParseInt(v, 0, 255, &line.videoStream); }}},
      {"audio", {0, "first, all or none", [&](const std::string& v) {
         static const std::map<std::string, engine::MixRequest::Audio> choices = {
             {"first", engine::MixRequest::Audio::First}, {"all", engine::MixRequest::Audio::All},
             {"none", engine::MixRequest::Audio::None}};
         auto it = choices.find(v);
         if (it == choices.end()) return false;
         line.audio = it->second;
         return true;
       }}},
      {"progress", {0, "auto, bar, json or none", [&](const std::string& v) {
         static const std::map<std::string, ProgressMode> modes = {
             {"auto", ProgressMode::Auto}, {"bar", ProgressMode::Bar}, {"json", ProgressMode::Json}, {"none", ProgressMode::None}};
         auto it = modes.find(v);
         if (it == modes.end()) return false;
         line.progress = it->second;
         return true;
       }}},
  };
  // Options that place the picture: without one they would do nothing, silently.
  static const std::vector<std::string> pictureOptions = {"position", "margin", "opacity", "picture-width"};
  // The first picture option seen, kept so that the error after the loop can name it.
  std::string pictureOption;
  // Kept apart until the loop is over, so that giving both is noticed in either order.
  bool overwrite = false, skip = false;
  // Help, version and list-codecs only set the action, and the last one given wins. Parsing goes
  // on after them, so a bad option later in the line is still an error.
  const std::map<std::string, std::function<void()>> flags = {
      {"help", [&] { line.action = CommandLine::Action::Help; }},
      {"version", [&] { line.action = CommandLine::Action::Version; }},
      {"list-codecs", [&] { line.action = CommandLine::Action::ListCodecs; }},
      {"overwrite", [&] { overwrite = true; }},
      {"skip-existing", [&] { skip = true; }},
  };
  const std::map<char, std::string> shortFlags = {{'h', "help"}, {'V', "version"}};

  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument are too short to be options, so they count as sources.
    // After "--" everything does, which is how a source whose name starts with a dash can be
    // given.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name;
    // Unset means that no value was attached, which differs from an empty one: "--quality=" hands
    // "" to the handler and is refused, while "--quality" takes the next argument.
    std::optional<std::string> value;
    if (arg[1] == '-') {
      name = arg.substr(2);
      if (auto eq = name.find('='); eq != std::string::npos) {
        // Copied out before `name` is cut at the sign. Only the first "=" splits, so
        // "--output=a=b" gives the path "a=b".
        value = name.substr(eq + 1);
        name.resize(eq);
      }
    } else {
      const char letter = arg[1];
      // Short flags stand alone. "-hV" is not split into two flags: it goes on to the value
      // options, where no row has the letter h, and is reported as unknown.
      if (auto f = shortFlags.find(letter); f != shortFlags.end() && arg.size() == 2) {
        name = f->second;
      } else {
        for (const auto& [longName, option] : valued)
          if (option.shortName == letter) name = longName;
        if (name.empty()) return fail("unknown option " + arg);
        // The rest of the argument is the value as it stands: "-q80" gives "80", but "-q=80" gives
        // "=80", which is no number.
        if (arg.size() > 2) value = arg.substr(2);
      }
    }
    if (auto f = flags.find(name); f != flags.end()) {
      if (value) return fail("--" + name + " takes no value");
      f->second();
      continue;
    }
    auto v = valued.find(name);
    if (v == valued.end()) return fail("unknown option " + arg);
    if (!value) {
      if (i + 1 >= args.size()) return fail(arg + " needs " + v->second.expects);
      // The next argument is taken even if it starts with a dash, which lets "--margin -10" work.
      // Advancing `i` keeps it from being read again as an option or a source.
      value = args[++i];
    }
    if (!v->second.handle(*value)) return fail("--" + name + " takes " + v->second.expects + ", not '" + *value + "'");
    if (pictureOption.empty() && std::find(pictureOptions.begin(), pictureOptions.end(), name) != pictureOptions.end())
      pictureOption = name;
  }

  // These checks come after the loop because they need the whole line. This one and the next apply
  // to every action, while the last two apply only to a mix, so --help needs no source.
  if (overwrite && skip) return fail("--overwrite and --skip-existing exclude each other");
  if (line.output == "-")
    return fail("-o - would write to standard output, which kelvane-mix cannot do yet (-o ./- names a file called -)");
  line.existing = overwrite ? ExistingOutput::Overwrite : skip ? ExistingOutput::Skip : ExistingOutput::Refuse;
  if (line.action == CommandLine::Action::Mix && line.sources.empty())
    return fail("no source given (kelvane-mix --help shows how to call it)");
  if (line.action == CommandLine::Action::Mix && line.picture.empty() && !pictureOption.empty())
    return fail("--" + pictureOption + " places a picture, and none is given (-p FILE)");
  return line;
}

std::string HelpText() {
  // The raw literal begins right after the parenthesis, so the text has no blank first line, and
  // it ends with a newline. Its line breaks and indentation appear as typed. A closing parenthesis
  // followed directly by a double quote would end it early.
  return R"(Usage: kelvane-mix [OPTIONS] SOURCE...
Stamps a picture over every frame of each source and writes a new video with the source's audio.
Sources: AVI, MP4/M4V/MOV/3GP, MKV/WebM, MPEG-TS/M2TS/MTS, MPEG-PS/VOB, FLV, ASF/WMV, Ogg, MXF.
Outputs: AVI (constant frame rate), MKV, MP4, MOV or WebM (the frames keep their times; MP4 and
MOV with their index first, for streaming). Frames are upright (a phone video's rotation applied)
and 8 bits a channel (10-bit and HDR sources are converted).

  -p, --picture FILE         the picture to stamp (any format the window opens); without it the
                             frames are re-encoded as they are
  -o, --output PATH          the output file for one source, its container by its extension (its
                             folder created if missing); for several sources a folder (created if
                             missing), each output named like its source. Without it, each output
                             goes beside its source as NAME-mixed.EXT. -o - (standard output)
                             is refused for now; -o ./- names a file called -
      --format avi|mkv|mp4|mov|webm
                             the container of outputs in a folder or beside their sources
                             (default: the source's where it can be written, else avi)
  -c, --codec NAME|FOURCC    the compressor, by its FourCC, its name or ffmpeg's name for its
                             encoder (mjpeg, mpeg4, libx264, libx265, libvpx-vp9, ffv1, ...), in any
                             case; --list-codecs lists them with the containers each fits. Default:
                             uncompressed into AVI, H.264 into MKV, MP4 and MOV, VP9 into WebM
      --list-codecs          the installed compressors: FourCC, which of quality, key frames and
                             data rate each honours, ffmpeg's encoder name, the containers, the name
      --video-stream N       the source's video stream to stamp (default 0, the first)
      --audio first|all|none the source's audio streams copied (default first), packet for packet
  -q, --quality 0-100        compression quality (default: the compressor's own)
  -k, --keyframes N          a key frame at least every N frames
  -r, --data-rate KB/s       the average data rate
      --position top-left|top-right|bottom-left|bottom-right|center   (default top-left)
      --margin X[,Y]         pixels from that corner or from the centre (default 0; one value
                             for both; negative values move the picture outwards)
      --opacity 0-100        multiplies the picture's own alpha (default 100)
      --picture-width PIXELS|PERCENT%
                             scales the picture once before the mix, aspect kept; PERCENT% of
                             the frame's width
                             (these four place the picture: they need -p)
  -j, --jobs N               sources mixed at once (default 1; 0: one per core)
      --progress auto|bar|json|none
                             bar: a bar per file and a total line on standard error; json: one
                             JSON object per line on standard output; none: only failures and
                             warnings. auto (default): bar when standard error is a terminal,
                             else a line per finished file and the summary
      --overwrite            replace existing outputs, regular files only (each keeps the
                             permissions of the file it replaces; through a link, its file)
      --skip-existing        leave existing outputs alone and skip their sources
                             (default: an existing output is refused and its source fails)
  -h, --help                 this text
  -V, --version              the version

Defaults give the window's output: the picture at the top-left corner, at its own size and full
strength, and the same compressor settings make the same bytes.

A source that cannot be mixed gets one line on standard error: "kelvane-mix: SOURCE: reason".
A source mixed not quite as asked (cut short, a frame repeated) gets a warning line there,
"kelvane-mix: warning: SOURCE: what", and counts as "done, with warnings"; a note ("note:
SOURCE has no audio; ...") goes to standard output.

An output is written under a temporary name in its folder (.NAME.HOST.PID.N.kelvane-part; NAME
shortened to its first bytes, ~ and a hash where the whole would be too long for the folder)
and renamed when complete. Ctrl-C, SIGTERM or SIGHUP stops every mix at the next frame and
removes its temporary file; a later run removes those that a killed run on the same machine
left.

Exit status:
  0    every source was mixed (or skipped with --skip-existing)
  1    one or more sources failed (each named on standard error with the reason)
  2    usage error
  129  stopped by SIGHUP (the terminal closed)
  130  stopped by Ctrl-C (SIGINT)
  143  stopped by SIGTERM
)";
}

}  // namespace cli
