// What a user may enter in the window's compression dialog, and what the dialog gives for it: the
// entries both front ends' tests try with every compressor.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>

#include <optional>
#include <vector>

#include "platform/codec/compressors.h"
#include "platform/ui/compression_dialog.h"
#include "platform/ui/dialog_services.h"

namespace testsupport {

struct DialogEntry {
  std::optional<int> quality, keyFrameEvery, dataRate;
};

// Nothing, the lowest and a middle quality, a key-frame interval with and without quality, the
// shortest interval, a data rate, and all three.
inline const std::vector<DialogEntry> kDialogEntries = {
    {}, {0, {}, {}}, {37, {}, {}}, {100, 7, {}}, {{}, 1, {}}, {{}, {}, 300}, {55, 12, 2000}};

struct DialogAnswer {
  codec::CompressOptions options;
  // Whether the dialog let the user enter each setting (a grayed one keeps nothing typed).
  bool quality = false, keyFrames = false, dataRate = false;
};

// The dialog over `installed` with compressor `index` picked and `entry` entered where it lets
// the user, then its options.
inline DialogAnswer AnswerOfTheDialog(const std::vector<codec::CompressorInfo>& installed, size_t index,
                                      const DialogEntry& entry) {
  ui::CompressionDialog dialog(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, installed, {});
  dialog.compressorBox()->setCurrentIndex(static_cast<int>(index));
  DialogAnswer answer;
  answer.quality = dialog.qualitySlider()->isEnabled();
  answer.keyFrames = dialog.keyFrameCheck()->isEnabled();
  answer.dataRate = dialog.dataRateCheck()->isEnabled();
  if (entry.quality && answer.quality) dialog.qualitySlider()->setValue(*entry.quality);
  if (entry.keyFrameEvery && answer.keyFrames) {
    dialog.keyFrameCheck()->setChecked(true);
    dialog.keyFrameSpin()->setValue(*entry.keyFrameEvery);
  }
  if (entry.dataRate && answer.dataRate) {
    dialog.dataRateCheck()->setChecked(true);
    dialog.dataRateSpin()->setValue(*entry.dataRate);
  }
  answer.options = dialog.Options();
  return answer;
}

}  // namespace testsupport
