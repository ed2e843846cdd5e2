// The kelvane-mix command line the window shows for its mix: a shell reads it back into the words
// it was made of, and kelvane-mix's own parser turns them into the same source, picture, output,
// placement and compressor options record, so that the command makes the window's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/compressor_choice.h"
#include "mix/mix_command_line.h"
#include "support/dialog_entries.h"
#include "support/process.h"

namespace {

// The words a POSIX shell (dash: no bash extensions) makes of `line`.
std::vector<std::string> ShellWords(const std::string& line) {
  // The shell's printf repeats its format for each argument, so every word comes out followed by a
  // NUL. A NUL cannot occur inside an argument, which makes it the one separator that survives
  // words holding spaces, quotes or newlines. For example, kelvane-mix -p 'a b' comes back as
  // three words, the last one being "a b".
  const testsupport::ProcessResult run = testsupport::Run({"sh", "-c", "printf '%s\\0' " + line});
  EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err;
  std::vector<std::string> words;
  // Each word ends at its NUL, so an empty argument is kept as an empty word, and output after the
  // last NUL would be dropped.
  for (size_t start = 0, end; (end = run.out.find('\0', start)) != std::string::npos; start = end + 1)
    words.push_back(run.out.substr(start, end - start));
  return words;
}

// The line read back by the shell and by kelvane-mix's parser.
cli::CommandLine Parsed(const std::string& line) {
  std::vector<std::string> words = ShellWords(line);
  EXPECT_FALSE(words.empty());
  // The ASSERT macros need a function returning void, so the check above only records the failure.
  // This return keeps words[0] and the erase below from touching an empty vector.
  if (words.empty()) return {};
  EXPECT_EQ(words[0], "kelvane-mix");
  // The parser gets the arguments without the program's name.
  words.erase(words.begin());
  const platform::Result<cli::CommandLine> parsed = cli::ParseCommandLine(words);
  EXPECT_TRUE(parsed) << line << ": " << (parsed ? "" : parsed.error().message());
  // After a failed parse the caller gets a default record, so its comparisons still run and fail
  // with the line in their trace.
  return parsed ? *parsed : cli::CommandLine();
}

// The width is in pixels and the percent is a share of the frame. The rows in this file set at
// most one of the two and leave the other 0: (0, 25) is written as 25%, (120, 0) as 120.
engine::Placement Place(engine::Anchor anchor, int marginX, int marginY, int opacity, int width, int percent) {
  return {anchor, marginX, marginY, opacity, width, percent};
}

// Compares field by field, so a field added to the placement has to be added here too, or the
// round trip would not notice its loss.
bool SamePlacement(const engine::Placement& a, const engine::Placement& b) {
  return a.anchor == b.anchor && a.marginX == b.marginX && a.marginY == b.marginY &&
         a.opacityPercent == b.opacityPercent && a.pictureWidth == b.pictureWidth &&
         a.pictureWidthPercent == b.pictureWidthPercent;
}

TEST(MixCommandLine, WritesOnlyWhatDiffersFromKelvaneMixsDefaults) {
  const auto installed = codec::InstalledCompressors();
  auto options = [](const char* fourcc, std::uint32_t quality, std::uint32_t flags, std::uint32_t keys,
                    std::uint32_t rate) {
    codec::CompressOptions o;
    o.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
    // A null fourcc gives handler 0, which stands for uncompressed output and puts no -c on the
    // line.
    o.fccHandler = fourcc ? avi::MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]) : 0;
    // Quality is in hundredths of the command line's unit: 8000 is written as -q 80.
    o.dwQuality = quality;
    o.dwFlags = codec::AVICOMPRESSF_VALID | flags;
    o.dwKeyFrameEvery = keys;
    // The record counts bytes and -r counts units of 1024 of them, so 300 * 1024 is written as -r
    // 300.
    o.dwBytesPerSecond = rate;
    return o;
  };
  struct Case {
    const char* name;
    MixCommand command;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"the window's own mix, before any Mix",
       {"/v/clip.avi", "/v/logo.png", {}, "", std::nullopt},
       "kelvane-mix -p /v/logo.png /v/clip.avi"},
      {"placed, faded and scaled to a share of the frame, after a lossless Mix with key frames",
       {"/v/clip.avi", "/v/logo.png", Place(engine::Anchor::BottomRight, 16, 16, 50, 0, 25), "/v/out.avi",
        options("FFV1", codec::kDefaultQuality, codec::AVICOMPRESSF_KEYFRAMES, 10, 0)},
       "kelvane-mix -p /v/logo.png --position bottom-right --margin 16,16 --opacity 50 --picture-width 25% -c FFV1 "
       "-k 10 -o /v/out.avi /v/clip.avi"},
      {"centre, a width in pixels, after an uncompressed Mix",
       {"/v/clip.avi", "/v/logo.png", Place(engine::Anchor::Center, -3, 0, 100, 120, 0), "/v/out.avi",
        options(nullptr, codec::kDefaultQuality, 0, 0, 0)},
       "kelvane-mix -p /v/logo.png --position center --margin -3,0 --picture-width 120 -o /v/out.avi /v/clip.avi"},
      {"a quality other than the compressor's, a data rate",
       {"/v/clip.avi", "", {}, "/v/out.avi",
        options("H264", 8000, codec::AVICOMPRESSF_DATARATE, 0, 300 * 1024)},
       "kelvane-mix -c H264 -q 80 -r 300 -o /v/out.avi /v/clip.avi"},
      {"the compressor's own quality is its default",
       {"/v/clip.avi", "", {}, "/v/out.avi", options("MJPG", 7500, 0, 0, 0)},
       "kelvane-mix -c MJPG -o /v/out.avi /v/clip.avi"},
      {"... each compressor's own",
       {"/v/clip.avi", "", {}, "/v/out.avi", options("H264", 5500, 0, 0, 0)},
       "kelvane-mix -c H264 -o /v/out.avi /v/clip.avi"},
      {"no picture: nothing to place",
       {"/v/clip.avi", "", Place(engine::Anchor::TopRight, 5, 5, 20, 0, 10), "", std::nullopt},
       "kelvane-mix /v/clip.avi"},
      {"no source yet", {"", "/v/logo.png", {}, "", std::nullopt}, "kelvane-mix -p /v/logo.png SOURCE.avi"},
      {"names the shell would act on",
       {"/v/my clip's.avi", "/v/$HOME logo.png", {}, "/v/a\nb.avi", std::nullopt},
       "kelvane-mix -p '/v/$HOME logo.png' -o '/v/a\nb.avi' '/v/my clip'\\''s.avi'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Handler 0 needs no encoder, so the uncompressed rows are checked on every machine.
    if (c.command.compression && c.command.compression->fccHandler != 0 &&
        !cli::FindCompressor(installed, cli::FourCCText(c.command.compression->fccHandler)))
      continue;  // this machine's FFmpeg has no such encoder
    EXPECT_EQ(MixCommandLine(c.command, installed), c.line);
  }
}

// Every compressor this machine has, as the compression dialog gives it with what a user may
// enter there, and paths and placements of every kind: the line gives kelvane-mix the same mix.
TEST(MixCommandLine, KelvaneMixReadsBackTheSameMix) {
  const auto installed = codec::InstalledCompressors();
  // Stops here if the list is nearly empty, since the loops below would then pass while checking
  // little or nothing.
  ASSERT_GT(installed.size(), 5u);
  struct Paths {
    std::string source, picture, output;
  };
  const std::vector<Paths> paths = {
      {"/videos/clip.avi", "/videos/logo.png", "/videos/out.avi"},
      {"/my videos/it's \"here\".avi", "/a b/$(logo) `x` *.png", "/out/a;b&c|d.avi"},
      {"-clip.avi", "-logo.png", "-out.avi"},  // options' looks
      {"/v/tab\there.avi", "/v/new\nline.png", "/v/back\\slash.avi"},
      {"/v/ünïcode ✓.avi", "/v/logo.png", ""},
  };
  const std::vector<engine::Placement> placements = {
      {},
      Place(engine::Anchor::BottomRight, 16, 16, 50, 0, 25),
      Place(engine::Anchor::TopRight, -4, 9, 0, 1, 0),
      Place(engine::Anchor::BottomLeft, 0, 3, 99, 16384, 0),
      Place(engine::Anchor::Center, 7, -7, 100, 0, 1000),
  };
  for (size_t i = 0; i < installed.size(); ++i) {
    for (size_t e = 0; e < testsupport::kDialogEntries.size(); ++e) {
      SCOPED_TRACE(installed[i].name + ", entry " + std::to_string(e));
      const codec::CompressOptions chosen =
          testsupport::AnswerOfTheDialog(installed, i, testsupport::kDialogEntries[e]).options;
      // Paths and placements change with the entries, so that each kind meets each compressor.
      const Paths& p = paths[(i + e) % paths.size()];
      // The factor 3 shifts the pairing from one compressor to the next: with five paths and five
      // placements, entry 0 pairs path 0 with placement 0 for compressor 0, but path 1 with
      // placement 3 for compressor 1. With i + e in both, path k would only ever meet placement k.
      // A placement count divisible by 3 would make the step miss some.
      const engine::Placement& placement = placements[(i * 3 + e) % placements.size()];
      const std::string line = MixCommandLine({p.source, p.picture, placement, p.output, chosen}, installed);
      SCOPED_TRACE(line);

      const cli::CommandLine parsed = Parsed(line);
      // Exactly one source is expected, so a path split at a space fails here.
      EXPECT_EQ(parsed.sources, std::vector<std::string>{p.source});
      EXPECT_EQ(parsed.picture, p.picture);
      EXPECT_EQ(parsed.output, p.output);
      EXPECT_TRUE(SamePlacement(parsed.placement, placement));
      const std::optional<codec::CompressorInfo> compressor = cli::FindCompressor(installed, parsed.codec);
      // The compressor is dereferenced below, so a name that finds none has to end the test.
      ASSERT_TRUE(compressor) << parsed.codec;
      std::vector<std::string> ignored;
      // Rebuilds the record from the parsed values alone, so a setting left off the line has to
      // come back as the same default the dialog's answer held.
      const codec::CompressOptions again = cli::MakeCompressOptions(
          *compressor, {parsed.quality, parsed.keyFrameEvery, parsed.dataRate}, &ignored);
      EXPECT_TRUE(ignored.empty());
      EXPECT_EQ(again.fccType, chosen.fccType);
      EXPECT_EQ(again.fccHandler, chosen.fccHandler);
      EXPECT_EQ(again.dwQuality, chosen.dwQuality);
      EXPECT_EQ(again.dwFlags, chosen.dwFlags);
      EXPECT_EQ(again.dwKeyFrameEvery, chosen.dwKeyFrameEvery);
      EXPECT_EQ(again.dwBytesPerSecond, chosen.dwBytesPerSecond);
    }
  }
}

}  // namespace
