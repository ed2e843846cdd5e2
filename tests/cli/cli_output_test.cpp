// What kelvane-mix writes, judged from outside: the window's bytes for the window's settings,
// and placement, opacity and scaling against ffmpeg's own overlay of ffmpeg's own decode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>

#include <map>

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

testsupport::ProcessResult KelvaneMix(std::vector<std::string> args) {
  args.insert(args.begin(), {KELVANE_MIX_BINARY, "--progress", "none"});
  return testsupport::Run(args, 600);
}

std::string RawSource() {
  return mixtest::Source("160x120", 12, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, {"-c:a", "pcm_s16le"});
}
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

codec::CompressOptions DialogOptions(const DialogChoice& choice) {
  const auto compressors = codec::InstalledCompressors();
  ui::CompressionDialog dialog(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, compressors, {});
  int index = 0;
  for (size_t i = 0; i < compressors.size(); ++i) {
    avi::FourCC f = compressors[i].fccHandler;
    std::string text = f ? std::string{char(f), char(f >> 8), char(f >> 16), char(f >> 24)} : "";
    if (text == choice.fourcc) index = static_cast<int>(i);
  }
  dialog.compressorBox()->setCurrentIndex(index);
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

TEST(KelvaneMixOutput, DefaultsAndTheSameSettingsGiveTheWindowsBytes) {
  struct Case {
    const char* name;
    std::string source, picture;
    DialogChoice window;
    std::vector<std::string> args;
  };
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
    std::remove(fromWindow.c_str());
    std::remove(fromCli.c_str());
    {
      ui::ScriptedDialogs dialogs;
      mixtest::ResetRecords();
      mixtest::RunMix(dialogs, c.source, c.picture, fromWindow, DialogOptions(c.window));
      EXPECT_TRUE(dialogs.MessageBoxes().empty());
      mixtest::ResetRecords();
    }
    std::vector<std::string> args = c.args;
    if (!c.picture.empty()) args.insert(args.end(), {"-p", c.picture});
    args.insert(args.end(), {"-o", fromCli, c.source});
    const auto run = KelvaneMix(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string windowBytes = testsupport::ReadFile(fromWindow);
    ASSERT_GT(windowBytes.size(), 1000u);
    EXPECT_TRUE(testsupport::ReadFile(fromCli) == windowBytes) << "the outputs differ";
  }
}

// The picture placed, faded and clipped as ffmpeg's RGB overlay places it, over ffmpeg's decode
// of the same source, in lossless outputs.
TEST(KelvaneMixOutput, PlacementAndOpacityMatchFfmpegsOverlay) {
  struct Case {
    std::string position;
    std::string margin;
    int opacity;
    int x, y;  // where ffmpeg puts the 40x30 picture on the 160x120 frame
    std::string codec = "";
  };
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
      if (!c.codec.empty()) args.insert(args.begin(), {"-c", c.codec});
      const auto run = KelvaneMix(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;

      char alpha[32];
      std::snprintf(alpha, sizeof alpha, "%.2f", c.opacity / 100.0);
      const std::string graph = "[1:v]format=rgba,colorchannelmixer=aa=" + std::string(alpha) + "[p];[0:v][p]overlay=" +
                                std::to_string(c.x) + ":" + std::to_string(c.y) + ":format=rgb";
      const std::string reference =
          testsupport::RunOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", source, "-i", mixtest::SoftPng(),
                              "-filter_complex", graph, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
              .out;
      const std::string mixed = testsupport::DecodeBgr24(output);
      EXPECT_LE(MaxDifference(mixed, reference), 1);
      // The picture is there (or, outside the frame or at 0 %, is not).
      const bool visible = c.opacity > 0 && c.x < 160 && c.y < 120 && c.x > -40 && c.y > -30;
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
    const std::map<std::string, std::string> where = {
        {"bottom-right", "main_w-overlay_w-3:main_h-overlay_h-2"},
        {"center", "trunc((main_w-overlay_w)/2)+3:trunc((main_h-overlay_h)/2)+2"},
        {"top-right", "main_w-overlay_w-3:2"},
        {"top-left", "3:2"}};
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, "%.2f", c.opacity / 100.0);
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
