// What kelvane-mix writes, judged from outside: the window's bytes for the window's settings,
// and placement, opacity and scaling against ffmpeg's own overlay of ffmpeg's own decode. And
// what it tells: the progress lines, notes, warnings and JSON events, with Qt's JSON parser and
// the shell as judges of what names become.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "cli/json_line.h"
#include "cli/outputs.h"
#include "cli/progress.h"
#include "cli/progress_lines.h"
#include "cli/text_forms.h"
#include "engine/mix_engine.h"
#include "mix_support.h"
#include "platform/codec/compressors.h"
#include "platform/ui/compression_dialog.h"
#include "platform/ui/dialog_services.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testsupport::MaxDifference;

using testsupport::TempDir;

// Takes the arguments by value, so putting the binary and its progress option in front leaves the
// caller's list alone. With progress off, standard error has only warnings and failures, which the
// tests print when a run exits with anything but 0.
testsupport::ProcessResult KelvaneMix(std::vector<std::string> args) {
  args.insert(args.begin(), {KELVANE_MIX_BINARY, "--progress", "none"});
  return testsupport::Run(args, 600);
}

// Uncompressed BGR frames: 160 pixels of 3 bytes make rows of 480 bytes, a whole number of 4, and
// decoding gives back the very pixels that were stored.
std::string RawSource() {
  return mixtest::Source("160x120", 12, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, {"-c:a", "pcm_s16le"});
}
// A lossy source. Comparisons with ffmpeg still hold, because both sides start from the same
// encoded file and the loss is already in it.
std::string MjpegSource() {
  return mixtest::Source("160x120", 10, {"-c:v", "mjpeg", "-q:v", "3"}, {"-c:a", "pcm_s16le"});
}

// The compression dialog's record for a choice made in the window: the compressor picked by
// its FourCC, then the settings entered, everything else as the dialog starts.
struct DialogChoice {
  std::string fourcc;      // "" uncompressed
  int quality = -1;        // -1: left as shown
  int keyFrameEvery = 0;   // 0: box left clear
  int kilobytesPerSecond = 0;
};

// Builds the dialog without showing it, sets its controls as a user would, and returns what
// Options() makes of them. The window's mix gets its compression settings from here, while the
// command line gets the same choice as arguments.
codec::CompressOptions DialogOptions(const DialogChoice& choice) {
  const auto compressors = codec::InstalledCompressors();
  ui::CompressionDialog dialog(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, compressors, {});
  int index = 0;
  for (size_t i = 0; i < compressors.size(); ++i) {
    // The first letter of a FourCC is in its lowest byte, so shifting by 8, 16 and 24 spells it in
    // reading order. A handler of 0 becomes "", which is how DialogChoice names the uncompressed
    // entry. When nothing matches, index stays 0.
    avi::FourCC f = compressors[i].fccHandler;
    std::string text = f ? std::string{char(f), char(f >> 8), char(f >> 16), char(f >> 24)} : "";
    if (text == choice.fourcc) index = static_cast<int>(i);
  }
  dialog.compressorBox()->setCurrentIndex(index);
  // 0 is a quality that can be asked for, so "not given" has to be -1 here. For the key frame
  // interval and the data rate below, 0 can serve as "not given".
  if (choice.quality >= 0) dialog.qualitySlider()->setValue(choice.quality);
  if (choice.keyFrameEvery > 0) {
    dialog.keyFrameCheck()->setChecked(true);
    dialog.keyFrameSpin()->setValue(choice.keyFrameEvery);
  }
  if (choice.kilobytesPerSecond > 0) {
    dialog.dataRateCheck()->setChecked(true);
    dialog.dataRateSpin()->setValue(choice.kilobytesPerSecond);
  }
  return dialog.Options();
}

// Each case is mixed twice, once in this process through the window's path and once by the binary,
// and the two files must be equal byte for byte. The dialog choice and the argument list of a case
// must therefore say the same thing.
TEST(KelvaneMixOutput, DefaultsAndTheSameSettingsGiveTheWindowsBytes) {
  struct Case {
    const char* name;
    std::string source, picture;
    DialogChoice window;
    std::vector<std::string> args;
  };
  // The choice is filled in field order, so {"FMP4", 60, 4} is quality 60 and a key frame every 4,
  // with no data rate. The arguments also try other ways to name a compressor: "mjpg" in lower
  // case for MJPG, and a full description instead of FMP4.
  const std::vector<Case> cases = {
      {"uncompressed, soft PNG", MjpegSource(), mixtest::SoftPng(), {}, {}},
      {"uncompressed, no picture", RawSource(), "", {}, {}},
      {"HuffYUV, palette PNG", RawSource(), mixtest::PalettePng(), {"HFYU"}, {"-c", "HFYU"}},
      {"Motion JPEG at its default quality, JPEG picture", MjpegSource(), mixtest::Jpeg(), {"MJPG"}, {"-c", "mjpg"}},
      {"MPEG-4, quality 60, a key frame every 4", RawSource(), mixtest::SoftPng(), {"FMP4", 60, 4},
       {"-c", "MPEG-4 Video (FFmpeg)", "-q", "60", "-k", "4"}},
      {"H.264, quality 40, key frames every 5, 200 KB/s", MjpegSource(), mixtest::SoftPng(), {"H264", 40, 5, 200},
       {"-c", "H264", "-q", "40", "-k", "5", "-r", "200"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fromWindow = dir.File("window.avi"), fromCli = dir.File("cli.avi");
    // The cases share one directory and two file names. Removing both files first keeps a result
    // of the case before from being compared as this one's.
    std::remove(fromWindow.c_str());
    std::remove(fromCli.c_str());
    {
      // The scripted dialogs live only for the window's mix and are gone before the binary runs.
      // ResetRecords is called on both sides of the mix, so neither an earlier test nor this case
      // passes its state on.
      ui::ScriptedDialogs dialogs;
      mixtest::ResetRecords();
      mixtest::RunMix(dialogs, c.source, c.picture, fromWindow, DialogOptions(c.window));
      EXPECT_TRUE(dialogs.MessageBoxes().empty());
      mixtest::ResetRecords();
    }
    std::vector<std::string> args = c.args;
    if (!c.picture.empty()) args.insert(args.end(), {"-p", c.picture});
    // The source goes last, after all the options, and the picture option is left out when the
    // case has none.
    args.insert(args.end(), {"-o", fromCli, c.source});
    const auto run = KelvaneMix(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string windowBytes = testsupport::ReadFile(fromWindow);
    // Two empty or nearly empty files would also be equal, so the window's output must have some
    // size before the comparison means anything.
    ASSERT_GT(windowBytes.size(), 1000u);
    // Compared inside EXPECT_TRUE so that a difference does not print two whole video files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(testsupport::ReadFile(fromCli) == windowBytes) << "the outputs differ";
  }
}

// The picture placed, faded and clipped as ffmpeg's RGB overlay places it, over ffmpeg's decode
// of the same source, in lossless outputs.
TEST(KelvaneMixOutput, PlacementAndOpacityMatchFfmpegsOverlay) {
  // Position and margin are what kelvane-mix is given; x and y are the same place worked out by
  // hand for ffmpeg, so the test does not lean on the program's own arithmetic.
  struct Case {
    std::string position;
    std::string margin;
    int opacity;
    int x, y;  // where ffmpeg puts the 40x30 picture on the 160x120 frame
    // Empty passes no -c. The codecs named in the cases, HuffYUV and FFV1, are lossless, so
    // decoding the output shows the mix itself and not a codec's loss.
    std::string codec = "";
  };
  // A margin counts inwards from the chosen corner: bottom-right with 7 is 160 - 40 - 7 = 113 and
  // 120 - 30 - 7 = 83. A negative one pushes outwards, so -20,-12 gives 140,102. At the centre,
  // 60,45, it moves right and down: -7,9 gives 53,54.
  const std::vector<Case> cases = {
      {"top-left", "0", 100, 0, 0},
      {"top-left", "10,5", 100, 10, 5, "HFYU"},
      {"top-right", "8,6", 100, 112, 6},
      {"bottom-left", "3,4", 100, 3, 86, "FFV1"},
      {"bottom-right", "0", 100, 120, 90},
      {"bottom-right", "7", 100, 113, 83},
      {"center", "0", 100, 60, 45},
      {"center", "-7,9", 100, 53, 54},
      {"top-left", "0", 50, 0, 0},
      {"bottom-right", "12,2", 35, 108, 88, "HFYU"},
      {"top-left", "0", 0, 0, 0},
      // partly outside: clipped
      {"top-left", "-15,-10", 100, -15, -10},
      {"bottom-right", "-20,-12", 80, 140, 102},
      {"center", "90,0", 100, 150, 45},
      // wholly outside: nothing drawn
      {"top-left", "200,0", 100, 200, 0},
      {"bottom-right", "-40,-30", 100, 160, 120},
  };
  TempDir dir;
  for (const std::string& source : {RawSource(), MjpegSource()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(source + " " + c.position + " " + c.margin + " opacity " + std::to_string(c.opacity) + " " + c.codec);
      const std::string output = dir.File("placed.avi");
      std::remove(output.c_str());
      std::vector<std::string> args = {"-p", mixtest::SoftPng(), "--position", c.position, "--margin", c.margin,
                                       "--opacity", std::to_string(c.opacity), "-o", output, source};
      // Put at the front because the source already stands at the end of the list; KelvaneMix then
      // puts the binary before it.
      if (!c.codec.empty()) args.insert(args.begin(), {"-c", c.codec});
      const auto run = KelvaneMix(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;

      char alpha[32];
      // Two decimals hold a whole percentage exactly: 35 becomes 0.35. The graph multiplies the
      // picture's alpha by this factor.
      std::snprintf(alpha, sizeof alpha, "%.2f", c.opacity / 100.0);
      // format=rgb makes ffmpeg blend in RGB. Its default would blend in YUV with subsampled
      // colour, and the result would differ from an RGB mix by more than rounding.
      const std::string graph = "[1:v]format=rgba,colorchannelmixer=aa=" + std::string(alpha) + "[p];[0:v][p]overlay=" +
                                std::to_string(c.x) + ":" + std::to_string(c.y) + ":format=rgb";
      // The picture is a single frame, but overlay goes on repeating the last frame of its second
      // input, so it lies on all frames of the source.
      const std::string reference =
          testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", source, "-i", mixtest::SoftPng(),
                              "-filter_complex", graph, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
              .out;
      const std::string mixed = testsupport::DecodeBgr24(output);
      // A difference of 1 per byte is allowed for the two blends rounding differently.
      EXPECT_LE(MaxDifference(mixed, reference), 1);
      // The picture is there (or, outside the frame or at 0 %, is not).
      const bool visible = c.opacity > 0 && c.x < 160 && c.y < 120 && c.x > -40 && c.y > -30;
      // Checked against the source without a picture, so that an output with nothing drawn cannot
      // pass where something should show. The limit of 8 is well above the rounding allowed
      // before, so small decoding differences do not count as a picture.
      EXPECT_EQ(MaxDifference(mixed, testsupport::DecodeBgr24(source)) > 8, visible);
    }
  }
}

// --picture-width scales the 40x30 picture once with the engine's filter: ffmpeg's scale with
// the same filter, then its overlay where the scaled size puts the picture.
TEST(KelvaneMixOutput, PictureWidthScalesAsFfmpegsScaleWithTheSameFilter) {
  struct Case {
    std::string width;    // --picture-width
    int scaledWidth;      // what ffmpeg is asked for
    std::string position;
    int opacity;
  };
  // The height follows the 4:3 shape of the picture: 50% is 80 x 60, and 13 gives 9.75, which
  // becomes 10. 200% is 320 x 240, larger than the frame in both directions.
  const std::vector<Case> cases = {
      {"57", 57, "bottom-right", 100},   // 57 x 42.75: the height rounds to 43
      {"50%", 80, "center", 70},         // half the 160-pixel frame
      {"13", 13, "top-right", 100},
      {"200%", 320, "top-left", 100},    // wider than the frame: clipped
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width + " " + c.position);
    const std::string output = dir.File("scaled.avi");
    std::remove(output.c_str());
    const auto run = KelvaneMix({"-p", mixtest::SoftPng(), "--picture-width", c.width, "--position", c.position,
                                 "--margin", "3,2", "--opacity", std::to_string(c.opacity), "-o", output, RawSource()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // ffmpeg works these out from the size after scaling. For 57 x 43 at the bottom right that is
    // 160 - 57 - 3 = 100 and 120 - 43 - 2 = 75. At the centre the halved difference is truncated
    // before the margin is added. A position used in a case needs an entry here, because at()
    // throws without one.
    const std::map<std::string, std::string> where = {
        {"bottom-right", "main_w-overlay_w-3:main_h-overlay_h-2"},
        {"center", "trunc((main_w-overlay_w)/2)+3:trunc((main_h-overlay_h)/2)+2"},
        {"top-right", "main_w-overlay_w-3:2"},
        {"top-left", "3:2"}};
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, "%.2f", c.opacity / 100.0);
    // The order matters: the picture is scaled together with its alpha first and faded afterwards,
    // by the filter flags the engine itself uses. A height of -1 lets ffmpeg keep the picture's
    // shape.
    const std::string graph = "[1:v]format=bgra,scale=" + std::to_string(c.scaledWidth) + ":-1:flags=" +
                              engine::kScaleFilter + ",format=rgba,colorchannelmixer=aa=" + alpha +
                              "[p];[0:v][p]overlay=" + where.at(c.position) + ":format=rgb";
    const std::string reference =
        testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", RawSource(), "-i", mixtest::SoftPng(),
                            "-filter_complex", graph, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
            .out;
    EXPECT_LE(MaxDifference(testsupport::DecodeBgr24(output), reference), 1);
  }
}

}  // namespace

namespace {

// A stream in memory for Progress to write to (not a terminal: Auto gives plain lines).
class Captured {
 public:
  // The stream keeps the addresses of data_ and size_ and writes to them, so an object must stay
  // where it was made. file_ is declared last so that the other two are initialised before the
  // stream is opened on them.
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    // Closing comes before freeing: fclose flushes and may still move the buffer, and only then is
    // data_ final. The buffer belongs to the caller of open_memstream, so it has to be freed here.
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() const { return file_; }
  std::string Text() {
    // data_ and size_ are up to date only after a flush. The text can be read while a Progress
    // still holds the stream, and read again after more has been written.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// Splits at newlines and drops them. Empty lines in between are kept, a last line without a
// newline counts, and empty text gives no lines: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Qt's parser is strict: it refuses a line that is not UTF-8 or not one JSON object.
std::vector<QJsonObject> JsonObjects(const std::string& text) {
  // A line that does not parse is reported but still adds an object, an empty one, so the
  // remaining lines are checked too.
  std::vector<QJsonObject> objects;
  for (const std::string& line : Lines(text)) {
    EXPECT_TRUE(cli::IsUtf8(line)) << line;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    objects.push_back(document.object());
  }
  return objects;
}

// Keeps the order in which the events were written, which is why the tests may address them by
// index.
std::vector<QJsonObject> Events(const std::vector<QJsonObject>& all, const char* event) {
  std::vector<QJsonObject> picked;
  for (const auto& o : all)
    if (o["event"].toString() == event) picked.push_back(o);
  return picked;
}

// Each search starts one character after the last match, so overlapping matches count: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One mixed with a note and a warning, one failed, one done without either: the same calls in
// every mode.
void RunNoteWarningBatch(cli::Progress& progress) {
  // Source 0 announces 100 frames but ends with 50. Source 2 reports frame 5 of 4, a count beyond
  // its total, and ends with 4; this brings it neither a note nor a warning.
  progress.Started(0);
  progress.Frame(0, 1, 100);
  progress.Note(0, "has no audio; the output has video only");
  progress.Warning(0, "ends at frame 50 of 100");
  progress.Finished(0, cli::FileOutcome::Done, "", 50);
  progress.Started(1);
  progress.Finished(1, cli::FileOutcome::Failed, "cannot open it: No such file or directory", 0);
  progress.Started(2);
  progress.Frame(2, 5, 4);
  progress.Finished(2, cli::FileOutcome::Done, "", 4);
  progress.Summary();
}

// The same index means the same file in both lists, and it is the index that Started, Frame, Note
// and the other calls take.
const std::vector<std::string> kSources = {"in/a.avi", "in/b.avi", "in/c.avi"};
const std::vector<std::string> kOutputs = {"out/a.avi", "out/b.avi", "out/c.avi"};

// Runs the same batch in each mode. Notes belong on standard output and can be turned off;
// warnings and failures must be on standard error once in every mode, even with progress off.
TEST(Progress, NotesWarningsAndFailuresGoWhereTheModeSays) {
  const std::string note = "note: in/a.avi has no audio; the output has video only\n";
  const std::string warning = "kelvane-mix: warning: in/a.avi: ends at frame 50 of 100\n";
  const std::string failure = "kelvane-mix: in/b.avi: cannot open it: No such file or directory\n";
  struct Case {
    const char* name;
    cli::ProgressMode mode;
    bool noteShown;  // on standard output
    bool fileLines;  // finished files and the summary on standard error
  };
  const std::vector<Case> cases = {
      {"bar", cli::ProgressMode::Bar, true, true},
      {"plain (auto, no terminal)", cli::ProgressMode::Auto, true, true},
      {"none", cli::ProgressMode::None, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the Progress, which writes to these streams, so they are destroyed after it.
    Captured out, err;
    cli::Progress progress(c.mode, kSources, kOutputs, out.file(), err.file());
    RunNoteWarningBatch(progress);
    const std::string said = err.Text();
    EXPECT_EQ(out.Text(), c.noteShown ? note : "");
    EXPECT_EQ(Count(said, warning), 1u) << said;
    EXPECT_EQ(Count(said, failure), 1u) << said;
    EXPECT_EQ(Count(said, "in/b.avi: "), c.fileLines ? 2u : 1u) << said;  // and once in the summary
    if (c.fileLines) {
      // The text searched for stops after the frame count, leaving out what follows it on the
      // line. The patterns further down start with a newline and two spaces and end right after
      // the output name, which tells the summary's list from the lines of finished files.
      EXPECT_EQ(Count(said, "done, with warnings in/a.avi -> out/a.avi (50 frames"), 1u) << said;
      EXPECT_EQ(Count(said, "done     in/c.avi -> out/c.avi (4 frames"), 1u) << said;
      EXPECT_EQ(Count(said, "kelvane-mix: 3 sources: 2 done (1 with warnings), 1 failed, 0 stopped, 0 skipped"), 1u) << said;
      EXPECT_EQ(Count(said, "\n  done, with warnings in/a.avi -> out/a.avi\n"), 1u) << said;
      EXPECT_EQ(Count(said, "\n  done     in/c.avi -> out/c.avi\n"), 1u) << said;
    } else {
      // Equality, not a search: with progress off nothing else may be written, and the two must
      // come in the order they happened.
      EXPECT_EQ(said, warning + failure);
    }
  }

  // JSON: the note is an event, the warning stays on standard error and comes back in the end.
  Captured out, err;
  cli::Progress progress(cli::ProgressMode::Json, kSources, kOutputs, out.file(), err.file());
  RunNoteWarningBatch(progress);
  // In JSON mode standard output is for events only, so the readable warning and failure still go
  // to standard error.
  EXPECT_EQ(err.Text(), warning + failure);
  const auto all = JsonObjects(out.Text());
  const auto notes = Events(all, "note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["file"].toString(), "in/a.avi");
  EXPECT_EQ(notes[0]["text"].toString(), "has no audio; the output has video only");
  const auto ends = Events(all, "end");
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends[0]["warnings"].toArray(), QJsonArray({"ends at frame 50 of 100"}));
  EXPECT_EQ(ends[0]["outcome"].toString(), "done");
  // An end without warnings has an empty array, not a missing key, so a reader can go through it
  // without asking first.
  for (const auto& end : {ends[1], ends[2]}) {
    EXPECT_TRUE(end["warnings"].isArray());
    EXPECT_TRUE(end["warnings"].toArray().isEmpty());
  }
  const auto summary = Events(all, "summary");
  ASSERT_EQ(summary.size(), 1u);
  // The two done include the one with warnings: with_warnings counts some of the done files, not a
  // further outcome.
  EXPECT_EQ(summary[0]["done"].toInt(), 2);
  EXPECT_EQ(summary[0]["with_warnings"].toInt(), 1);
}

// Every source has exactly one end, each end but a done one a reason; the audio phase sends
// progress too.
TEST(Progress, EverySourceEndsOnceAndEveryEndButDoneSaysWhy) {
  // The names differ from each other on purpose, because the ends are later looked up by file
  // name.
  const std::vector<std::string> sources = {"s.avi", "d.avi", "a.avi", "n1.avi", "n2.avi"};
  Captured out, err;
  cli::Progress progress(cli::ProgressMode::Json, sources, {"o/s.avi", "o/d.avi", "o/a.avi", "o/n1.avi", "o/n2.avi"},
                         out.file(), err.file());
  // A skipped source ends without having been started. Its empty reason is filled in by Progress,
  // which names the output that exists.
  progress.Finished(0, cli::FileOutcome::Skipped, "", 0);
  progress.Started(1);
  progress.Frame(1, 1, 3);
  progress.Finished(1, cli::FileOutcome::Done, "", 3);
  progress.Started(2);
  progress.Frame(2, 3, 3);
  // The first chunk is sent and the second is not, because it follows at once. The count of one
  // audio event below depends on nothing slow standing between these two calls.
  progress.AudioChunk(2, 1);
  progress.AudioChunk(2, 2);  // within the quarter second: not sent
  progress.Finished(2, cli::FileOutcome::Stopped, "stopped while copying the audio", 3);
  // Summary also closes the sources that were never started, as stopped with the reason "not
  // started", before it writes its own event. So the summary is the last event and no source is
  // left without an end.
  progress.Summary();  // n1 and n2 never began

  const auto all = JsonObjects(out.Text());
  const auto ends = Events(all, "end");
  ASSERT_EQ(ends.size(), sources.size());
  // Together the two size checks prove one end for each source: five ends in total, and five
  // different names among them.
  std::map<QString, QJsonObject> byFile;
  for (const auto& e : ends) byFile[e["file"].toString()] = e;
  ASSERT_EQ(byFile.size(), sources.size()) << "a source ended twice";
  for (const auto& [file, end] : byFile) {
    SCOPED_TRACE(file.toStdString());
    if (end["outcome"].toString() != "done") EXPECT_FALSE(end["reason"].toString().isEmpty());
    else EXPECT_FALSE(end.contains("reason"));
  }
  EXPECT_EQ(byFile["s.avi"]["outcome"].toString(), "skipped");
  EXPECT_EQ(byFile["s.avi"]["reason"].toString(), "the output o/s.avi exists");
  EXPECT_EQ(byFile["a.avi"]["reason"].toString(), "stopped while copying the audio");
  for (const char* never : {"n1.avi", "n2.avi"}) {
    EXPECT_EQ(byFile[never]["outcome"].toString(), "stopped");
    EXPECT_EQ(byFile[never]["reason"].toString(), "not started");
  }
  std::vector<QJsonObject> audio;
  for (const auto& p : Events(all, "progress"))
    if (p["phase"].toString() == "audio") audio.push_back(p);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0]["file"].toString(), "a.avi");
  EXPECT_EQ(audio[0]["audio_chunk"].toInt(), 1);
  // An audio event still carries the frame count reached before, 3 of 3.
  EXPECT_EQ(audio[0]["frame"].toInt(), 3);
  // Stopped counts a.avi, halted in its audio, and also n1.avi and n2.avi, which never began.
  EXPECT_EQ(Events(all, "summary").back()["stopped"].toInt(), 3);
  EXPECT_EQ(all.back()["event"].toString(), "summary");
}

// File names are any bytes: the JSON stays strict UTF-8 and gives each name back exactly; the
// lines of text quote them so that the shell gives them back.
TEST(Progress, AnyFileNameComesBackExactly) {
  // Each name is awkward in its own way: valid UTF-8, a lone Latin-1 byte, control characters,
  // quotes and a backslash, a character cut short, an encoded surrogate, an overlong form, and $'
  // within a name and at its start. \xc2\x9b is valid UTF-8 but a control character, so it needs
  // quoting in text and no bytes key in JSON.
  const std::vector<std::string> names = {
      "plain.avi", "caf\xc3\xa9 \xe6\x98\xa0\xe5\x83\x8f.avi", "latin1 caf\xe9.avi", "two\nlines.avi",
      "tab\tand \"quote\" and \\.avi", "esc\x1b[31mred.avi", "c1 \xc2\x9b.avi", "cut \xe6\x98.avi",
      "surrogate \xed\xa0\x80.avi", "overlong \xc0\xaf.avi", "it's $'odd'.avi", "$'starts.avi"};
  std::vector<std::string> outputs;
  for (const auto& n : names) outputs.push_back("out/" + n);
  Captured out, err;
  cli::Progress progress(cli::ProgressMode::Json, names, outputs, out.file(), err.file());
  for (size_t i = 0; i < names.size(); ++i) {
    progress.Started(i);
    progress.Note(i, "about " + names[i]);
    progress.Warning(i, "warned about " + names[i]);
    progress.Finished(i, cli::FileOutcome::Failed, "refused " + names[i], 0);
  }
  progress.Summary();

  // JSON: the name, or where it is not UTF-8 its bytes in KEY_bytes.
  auto exact = [](const QJsonObject& o, const char* key) {
    // The bytes key holds base64 and wins when it is there, since the plain key beside it cannot
    // carry a name that is not UTF-8.
    const QString bytesKey = QString(key) + "_bytes";
    if (o.contains(bytesKey)) return QByteArray::fromBase64(o[bytesKey].toString().toLatin1()).toStdString();
    return o[key].toString().toStdString();
  };
  const auto all = JsonObjects(out.Text());
  const auto ends = Events(all, "end");
  const auto notes = Events(all, "note");
  ASSERT_EQ(ends.size(), names.size());
  ASSERT_EQ(notes.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(cli::OneLine(names[i]));
    EXPECT_EQ(exact(ends[i], "file"), names[i]);
    EXPECT_EQ(exact(ends[i], "output"), outputs[i]);
    EXPECT_EQ(exact(ends[i], "reason"), "refused " + names[i]);
    EXPECT_EQ(exact(notes[i], "text"), "about " + names[i]);
    // Goes both ways: the bytes key must be there for a name that is not UTF-8 and must be absent
    // for one that is.
    EXPECT_EQ(ends[i].contains("file_bytes"), !cli::IsUtf8(names[i]));
    const QJsonArray warnings = ends[i]["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 1);
    if (ends[i].contains("warnings_bytes")) {
      EXPECT_EQ(QByteArray::fromBase64(ends[i]["warnings_bytes"].toArray()[0].toString().toLatin1()).toStdString(),
                "warned about " + names[i]);
    } else {
      EXPECT_EQ(warnings[0].toString().toStdString(), "warned about " + names[i]);
    }
  }

  // Text: one line per failure and per warning, the name as the shell gives it back.
  const auto lines = Lines(err.Text());
  ASSERT_EQ(lines.size(), 2 * names.size()) << err.Text();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(cli::OneLine(names[i]));
    const std::string quoted = cli::QuoteName(names[i]);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with the text.
    EXPECT_EQ(lines[2 * i].rfind("kelvane-mix: warning: " + quoted + ": warned about ", 0), 0u) << lines[2 * i];
    EXPECT_EQ(lines[2 * i + 1].rfind("kelvane-mix: " + quoted + ": refused ", 0), 0u) << lines[2 * i + 1];
    // The loop variable is unsigned because bytes from 0x80 up would be negative in a signed char
    // and pass for control characters.
    for (unsigned char c : lines[2 * i] + lines[2 * i + 1]) EXPECT_FALSE(c < 0x20 || c == 0x7f) << int(c);
    if (quoted != names[i]) {
      // bash undoes the quoting and printf %s adds no newline, so its output must equal the name
      // byte for byte. Names shown unchanged are not sent through the shell.
      const auto shell = testsupport::Run({"bash", "-c", "printf %s " + quoted});
      EXPECT_EQ(shell.out, names[i]) << quoted;
    }
    // Says exactly when a name is quoted, in both directions. $' counts only at the start, where
    // it would look like a quoted name, so "it's $'odd'.avi" stays as it is.
    EXPECT_EQ(quoted != names[i], !cli::IsUtf8(names[i]) || names[i].find_first_of("\n\t\x1b") != std::string::npos ||
                                      names[i].find("\xc2\x9b") != std::string::npos || names[i].rfind("$'", 0) == 0)
        << quoted;
  }
}

TEST(ProgressLines, NoLinePassesTheWidthAndTheNumbersStayWhole) {
  const std::string longName = "holiday/the_long_name_of_a_video_from_the_summer_of_two_thousand_and_twenty.avi";
  struct Case {
    std::string name;
    cli::FileCounts counts;
    double seconds;
    std::string numbers;  // what must be on the line, whole
  };
  using O = cli::FileOutcome;
  // The rate is frames done over seconds, and the time left is the remaining frames over that
  // rate: 750 in 30 s is 25 fps, and 750 more take 30 s. Percentages are cut, not rounded: 123456
  // of 654321 is 18.87 and shows 18. With all frames done the audio chunk takes the place of rate
  // and time, and with no frame done there is no rate to estimate from, hence --:--.
  const std::vector<Case> cases = {
      {longName, {O::Running, 750, 1500, 0}, 30, " 50%   750/1500   25.0 fps  0:30 left"},
      {"a.avi", {O::Running, 1, 3, 0}, 0.5, " 33%  1/3    2.0 fps  0:01 left"},
      {longName, {O::Running, 123456, 654321, 0}, 4000, " 18%  123456/654321   30.9 fps  4:46:40 left"},
      {longName, {O::Running, 1500, 1500, 17}, 60, "100%  audio, chunk 17"},
      {"caf\xc3\xa9\xe6\x98\xa0\xe5\x83\x8f" + longName, {O::Running, 0, 100, 0}, 0, "  0%    0/100    0.0 fps  --:-- left"},
  };
  // The numbers must be whole at all of these widths. The end of the name is required from 60
  // columns up, and the bar from 79.
  for (size_t width : {200u, 120u, 79u, 60u, 50u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " width " + std::to_string(width));
      const std::string line = cli::FileBarLine(c.name, c.counts, c.seconds, width);
      // Measured in columns, not bytes or characters, because that is what makes a line wrap on a
      // terminal.
      EXPECT_LE(cli::Columns(line), width) << line;
      EXPECT_NE(line.find(c.numbers), std::string::npos) << line;
      EXPECT_TRUE(cli::IsUtf8(line)) << "a character was cut: " << line;
      // The name gives way from its start: its end is there (but where the numbers leave no room).
      const std::string end = c.name.substr(c.name.size() - std::min<size_t>(8, c.name.size()));
      if (width >= 60) {
        EXPECT_NE(line.find(end), std::string::npos) << line;
      }
      if (width >= 79) {
        EXPECT_NE(line.find("["), std::string::npos) << "no bar at " << width << ": " << line;
      }
    }
  }
  // Names of wide characters take two columns each: the line still fits.
  const std::string wide = "\xe6\x98\xa0\xe5\x83\x8f\xe6\x98\xa0\xe5\x83\x8f\xe6\x98\xa0\xe5\x83\x8f\xe6\x98\xa0\xe5\x83\x8f"
                           "\xe6\x98\xa0\xe5\x83\x8f\xe6\x98\xa0\xe5\x83\x8f\xe6\x98\xa0\xe5\x83\x8f.avi";
  // Fourteen characters of two columns and the four of ".avi" make 32 columns, though the name has
  // 46 bytes.
  EXPECT_EQ(cli::Columns(wide), 32u);
  const std::string line = cli::FileBarLine(wide, {O::Running, 1, 10, 0}, 1, 79);
  EXPECT_LE(cli::Columns(line), 79u) << line;
  EXPECT_NE(line.find("1/10"), std::string::npos) << line;
}

// A total of 0 means it is not known yet, and such a line must not show a fraction over it, for
// one file or for the batch.
TEST(ProgressLines, AFileWithoutItsTotalIsStartingNeverZeroOfZero) {
  using O = cli::FileOutcome;
  const std::string file = cli::FileBarLine("a.avi", {O::Running, 0, 0, 0}, 0, 79);
  EXPECT_NE(file.find("starting"), std::string::npos) << file;
  EXPECT_EQ(file.find("0/0"), std::string::npos) << file;
  // A running file's line with a total not known: whatever the counts, no bar of 0/0 frames.
  const std::string unknown = cli::FileBarLine("a.avi", {O::Running, 7, 0, 0}, 1, 79);
  EXPECT_EQ(unknown.find("/0"), std::string::npos) << unknown;
  // With no total known in the whole batch there is nothing to average either, so the line says it
  // is starting and gives only the files: 0 of 2.
  const std::string total = cli::TotalBarLine({{O::Running, 0, 0, 0}, {O::Pending, 0, 0, 0}}, 0.1, 79);
  EXPECT_NE(total.find("starting"), std::string::npos) << total;
  EXPECT_NE(total.find("0/2 files"), std::string::npos) << total;
  EXPECT_EQ(total.find("0/0"), std::string::npos) << total;
}

TEST(ProgressLines, TheTotalIsFramesDoneOverAllFramesAtTheMeasuredRate) {
  using O = cli::FileOutcome;
  struct Case {
    const char* name;
    std::vector<cli::FileCounts> files;
    double seconds;
    std::string numbers;
  };
  // Files that ended in whatever way count as finished, so the failed one makes 1/2 and the
  // skipped one belongs to 3/3. The failed file adds only its 50 frames to the total: 75 of 100 in
  // 5 s is 15 fps, and 25 more take 1.7 s, shown as 0:02. The file not begun counts as (200 + 400)
  // / 2 = 300, which makes ~900.
  const std::vector<Case> cases = {
      // 100 frames of a short file done, a long one begun: 10 %, not the 50 % of a mean of
      // percents; 100 frames in 10 s leave 900 frames for 90 s.
      {"short done, long begun", {{O::Done, 100, 100, 0}, {O::Running, 0, 900, 0}}, 10,
       " 10%   100/1000 frames  1/2 files   10.0 fps  1:30 left"},
      {"two running", {{O::Running, 300, 400, 0}, {O::Running, 100, 600, 0}}, 20,
       " 40%   400/1000 frames  0/2 files   20.0 fps  0:30 left"},
      // A failed file makes no more frames: its remaining ones are not waited for.
      {"one failed half way", {{O::Failed, 50, 100, 0}, {O::Running, 25, 50, 0}}, 5,
       " 75%   75/100 frames  1/2 files   15.0 fps  0:02 left"},
      // A file not begun counts as the mean of those known: "~" says so.
      {"one not begun", {{O::Done, 200, 200, 0}, {O::Running, 100, 400, 0}, {O::Pending, 0, 0, 0}}, 30,
       " 33%  300/~900 frames  1/3 files   10.0 fps  1:00 left"},
      {"skipped and refused make none", {{O::Skipped, 0, 0, 0}, {O::Failed, 0, 0, 0}, {O::Done, 10, 10, 0}}, 1,
       "100%  10/10 frames  3/3 files   10.0 fps  0:00 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = cli::TotalBarLine(c.files, c.seconds, 200);
    EXPECT_NE(line.find(c.numbers), std::string::npos) << line;
    // 79 columns is the tight case: the numbers must still be whole there, and the line must begin
    // with its label.
    const std::string narrow = cli::TotalBarLine(c.files, c.seconds, 79);
    EXPECT_LE(cli::Columns(narrow), 79u) << narrow;
    EXPECT_NE(narrow.find(c.numbers), std::string::npos) << narrow;
    EXPECT_EQ(narrow.rfind("total ", 0), 0u) << narrow;
  }
}

TEST(TemporaryNames, EveryOutputNameTheFileSystemTakesHasOneThatFits) {
  const std::string host(64, 'h');  // the longest host name Linux has
  // What follows the shortened name in the temporary file's name, 97 bytes with this host. With
  // the dot in front, a name of at most 157 bytes fits into 255.
  const std::string rest = "." + host + ".4194304.4294967295.kelvane-part";
  struct Case {
    std::string name;
    bool shortened;
  };
  // With 157 bytes to spare, 104 fit and are left alone, while 160 and more are shortened. The
  // order of the cases matters: the check after the loop takes the fourth and fifth, which differ
  // only in .avi and .AVI.
  const std::vector<Case> cases = {
      {"a.avi", false},
      {std::string(100, 'x') + ".avi", false},
      {std::string(160, 'x') + ".avi", true},
      {std::string(251, 'x') + ".avi", true},
      {std::string(251, 'x') + ".AVI", true},
      {std::string(120, 'x') + std::string(56, '\xc3') + ".avi", true},  // not UTF-8
      {std::string(20, 'y') + std::string(120, 'x') + std::string(10, 'z') + "\xe6\x98\xa0\xe5\x83\x8f.avi", true},
  };
  std::vector<std::string> parts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string part = cli::TemporaryNamePart(c.name, host, 255);
    // The 1 is the dot that the temporary name starts with.
    EXPECT_LE(1 + part.size() + rest.size(), 255u);
    EXPECT_EQ(part != c.name, c.shortened) << part;
    EXPECT_EQ(part, cli::TemporaryNamePart(c.name, host, 255)) << "not the same in a later run";
    EXPECT_EQ(part.find('/'), std::string::npos);
    if (c.shortened) {
      EXPECT_EQ(part.substr(0, 10), c.name.substr(0, 10)) << "the name's start is kept to be seen";
      if (cli::IsUtf8(c.name)) {
        EXPECT_TRUE(cli::IsUtf8(part)) << "a character was cut";
      }
    }
    parts.push_back(part);
  }
  // Two long names differing in their last bytes only are two temporary names.
  EXPECT_NE(parts[3], parts[4]);
  // A short host leaves more of the name.
  EXPECT_EQ(cli::TemporaryNamePart(std::string(160, 'x') + ".avi", "h", 255), std::string(160, 'x') + ".avi");
}

// A reason that reaches the user must not speak of a file that will be gone by then, so each
// occurrence of the temporary path is replaced, and a text without it is left as it is.
TEST(TemporaryNames, ReasonsNameTheOutputNeverTheTemporaryFile) {
  const std::string temporary = "out/.a.avi.host.123.0.kelvane-part";
  EXPECT_EQ(cli::NamingTheOutput("Unable to write frame 7 to " + temporary, temporary, "out/a.avi"),
            "Unable to write frame 7 to out/a.avi");
  EXPECT_EQ(cli::NamingTheOutput(temporary + " and " + temporary, temporary, "out/a.avi"), "out/a.avi and out/a.avi");
  EXPECT_EQ(cli::NamingTheOutput("nothing to change", temporary, "out/a.avi"), "nothing to change");
}

// The temporary file goes with its owner whatever ended the mix, unless it became the output; a
// move that fails says why in the system's words and names the output.
TEST(TemporaryNames, ATemporaryFileIsGoneUnlessItBecameTheOutput) {
  TempDir dir;
  const std::string output = dir.File("a.avi");
  // Keeps the path beyond its owner's life, so each block can be checked after the destructor has
  // run.
  std::string left;
  {
    cli::TemporaryOutput temporary(output);
    testsupport::WriteFile(temporary.path(), "stopped");
    left = temporary.path();
  }
  // A size of -1 is how a missing file shows here, unlike an empty one.
  EXPECT_EQ(testsupport::FileSize(left), -1) << "a mix that did not end kept its temporary file";
  {
    cli::TemporaryOutput temporary(output);
    testsupport::WriteFile(temporary.path(), "done");
    // The false asks that an existing output not be replaced. There is none yet, so the move
    // succeeds; the same call in the next block is refused because this one has put the file
    // there.
    ASSERT_TRUE(temporary.MoveTo(output, false).ok());
    left = temporary.path();
  }
  EXPECT_EQ(testsupport::ReadFile(output), "done");
  EXPECT_EQ(testsupport::FileSize(left), -1);
  {
    cli::TemporaryOutput temporary(output);
    testsupport::WriteFile(temporary.path(), "later");
    const platform::Status placed = temporary.MoveTo(output, false);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().message(), "the output " + output + " appeared meanwhile; it is kept");
    left = temporary.path();
  }
  // The refused move must leave the earlier contents untouched, and the file it could not place
  // must be gone as well.
  EXPECT_EQ(testsupport::ReadFile(output), "done");
  EXPECT_EQ(testsupport::FileSize(left), -1);

  const std::string gone = dir.File("gone/a.avi");
  // Declared after the TempDir, so the temporary file is dealt with while its directory still
  // exists.
  cli::TemporaryOutput temporary(output);
  testsupport::WriteFile(temporary.path(), "done");
  // Replacing is allowed this time, so the failure comes from the missing directory alone. The
  // message must name the wanted output and not the temporary path.
  const platform::Status placed = temporary.MoveTo(gone, true);
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().message(), "cannot give the finished output its name " + gone + ": no such file or directory");
}

}  // namespace
