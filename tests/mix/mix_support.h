// Shared pieces of the mix tests: ffmpeg-made sources and pictures, running a whole mix the way
// the worker does, and the status texts it shows.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codec/compressors.h"
#include "platform/ui/scripted_dialogs.h"
#include "support/compress_options.h"
#include "support/temp_dir.h"

namespace mixtest {

// A source: `video` and `audio` are ffmpeg arguments after the inputs (codecs), audio may be empty.
std::string Source(const std::string& size, int frames, const std::vector<std::string>& video,
                   const std::vector<std::string>& audio);

// Pictures: soft-edged RGBA PNG, palette PNG with transparency, JPEG (smooth, 4:4:4), fully
// transparent PNG.
std::string SoftPng();
std::string PalettePng();
std::string Jpeg();
std::string TransparentPng();

using testsupport::Options;

// Every status text shown, in order, from whichever thread.
struct StatusTexts {
  StatusTexts();
  ~StatusTexts();
  std::vector<std::string> All() const;
  mutable std::mutex mutex;
  std::vector<std::string> texts;
};

// Runs a whole mix as the worker does: the source loaded into the record, the overlay (empty
// path: none) opened into its record, the running flag set, the overlay decoded from its path,
// then MixVideo. The compression dialog answers `options` (nothing: Cancel).
void RunMix(ui::ScriptedDialogs& dialogs, const std::string& source, const std::string& overlay,
            const std::string& output, std::optional<codec::CompressOptions> options);

// Resets the process-wide records the mix reads.
void ResetRecords();

// A test of the window's mix: the records reset before and after it, its dialogs scripted, a
// folder of its own.
class WindowMixTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecords(); }
  void TearDown() override { ResetRecords(); }
  // The texts of the message boxes shown, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& box : dialogs.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  ui::ScriptedDialogs dialogs;
  testsupport::TempDir dir;
};

}  // namespace mixtest
