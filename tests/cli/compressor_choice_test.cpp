// The compressor settings of the command line are the record the window's compression dialog
// fills for the same choice, so that both front ends write the same bytes.
#include <gtest/gtest.h>

#include "cli/compressor_choice.h"
#include "platform/codec/compressor_table.h"
#include "support/dialog_entries.h"

namespace {

bool Same(const codec::CompressOptions& a, const codec::CompressOptions& b) {
  return a.fccType == b.fccType && a.fccHandler == b.fccHandler && a.dwKeyFrameEvery == b.dwKeyFrameEvery &&
         a.dwQuality == b.dwQuality && a.dwBytesPerSecond == b.dwBytesPerSecond && a.dwFlags == b.dwFlags &&
         a.dwInterleaveEvery == b.dwInterleaveEvery && a.format == b.format && a.parms == b.parms;
}

TEST(CompressorChoice, EverySettingGivesTheDialogsRecord) {
  const auto installed = codec::InstalledCompressors();
  ASSERT_GT(installed.size(), 5u);
  for (size_t i = 0; i < installed.size(); ++i) {
    for (const testsupport::DialogEntry& e : testsupport::kDialogEntries) {
      const codec::CompressorInfo& c = installed[i];
      SCOPED_TRACE(c.name + " q" + std::to_string(e.quality.value_or(-1)) + " k" +
                   std::to_string(e.keyFrameEvery.value_or(-1)) + " r" + std::to_string(e.dataRate.value_or(-1)));
      // The window: the compressor chosen, then what the user enters where the dialog lets them.
      const testsupport::DialogAnswer dialog = testsupport::AnswerOfTheDialog(installed, i, e);
      std::vector<std::string> ignored;
      const codec::CompressOptions cli = cli::MakeCompressOptions(c, {e.quality, e.keyFrameEvery, e.dataRate}, &ignored);
      EXPECT_TRUE(Same(cli, dialog.options));
      // What the dialog grays is what the command line says it ignores.
      std::vector<std::string> grayed;
      if (e.quality && !dialog.quality) grayed.push_back("--quality");
      if (e.keyFrameEvery && !dialog.keyFrames) grayed.push_back("--keyframes");
      if (e.dataRate && !dialog.dataRate) grayed.push_back("--data-rate");
      EXPECT_EQ(ignored, grayed);
    }
  }
}

TEST(CompressorChoice, FoundByFourCCOrNameInAnyCase) {
  const auto installed = codec::InstalledCompressors(true);
  auto fourcc = [&](const std::string& wanted) {
    auto c = cli::FindCompressor(installed, wanted);
    return c ? cli::FourCCText(c->fccHandler) : std::string("none");
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "----"},          {"uncompressed", "----"}, {"Full Frames (Uncompressed)", "----"},
      {"MJPG", "MJPG"},      {"mjpg", "MJPG"},         {"motion jpeg", "MJPG"},
      {"H264", "H264"},      {"h.264 (x264)", "H264"}, {"cvid", "cvid"},
      {"CVID", "cvid"},      {"FFV1", "FFV1"},         {"ffvh", "FFVH"},
      {"MJP", "none"},       {"Motion", "none"},       {"H.266", "none"},
      // ffmpeg's names: the encoder's, the codec's, and x264/xvid without "lib"
      {"mpeg4", "FMP4"},     {"MPEG4", "FMP4"},        {"libx264", "H264"},
      {"h264", "H264"},      {"x264", "H264"},         {"utvideo", "ULRG"},
      {"ffv1", "FFV1"},      {"huffyuv", "HFYU"},      {"mjpeg", "MJPG"},
      {"rawvideo", "----"},  {"RawVideo", "----"},     {"libxvid", "xvid"},
      {"cinepak", "cvid"},   {"hevc", "HEVC"},         {"libx265", "HEVC"},
      // the compressors for the other containers, by their codecs' names too
      {"vp9", "VP90"},       {"libvpx-vp9", "VP90"},   {"av1", "AV01"},
      {"prores", "apch"},    {"dnxhr", "AVdh"},        {"libnothing", "none"},
  };
  for (const auto& [wanted, expected] : cases) EXPECT_EQ(fourcc(wanted), expected) << wanted;
}

// Every installed compressor is found by the name of its libavcodec encoder, and --list-codecs
// shows that name and the containers that take it.
TEST(CompressorChoice, EveryInstalledEncoderIsFoundByItsFfmpegName) {
  const auto installed = codec::InstalledCompressors(true);
  const std::string table = cli::CodecTable(installed);
  int found = 0;
  for (const codec::CompressorEntry& entry : codec::KnownCompressors()) {
    if (!codec::IsInstalled(entry)) continue;
    SCOPED_TRACE(entry.encoder);
    const auto c = cli::FindCompressor(installed, entry.encoder);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->fccHandler, entry.fourcc);
    EXPECT_EQ(cli::EncoderNameOf(entry.fourcc), entry.encoder);
    EXPECT_NE(table.find("  " + std::string(entry.encoder) + " "), std::string::npos) << table;
    // The compressors of the compression dialog go into AVI; the others into another container.
    const std::string row = table.substr(table.find("  " + std::string(entry.encoder) + " "));
    const std::string containers = row.substr(0, row.find('\n'));
    if (entry.inDialog) {
      EXPECT_NE(containers.find("avi"), std::string::npos) << containers;
    } else {
      EXPECT_NE(containers.find_first_of("mw"), std::string::npos) << containers;  // mkv, mp4, mov, webm
    }
    ++found;
  }
  EXPECT_GT(found, 5);
}

}  // namespace
