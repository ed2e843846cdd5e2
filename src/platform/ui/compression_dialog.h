// The compression dialog: which compressor a mix writes its frames with, and how.
#pragma once

#include <QDialog>
#include <vector>

#include "platform/codec/compressors.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace ui {

class CompressionDialog : public QDialog {
 public:
  // `flags`: which of the key-frame and data-rate choices to offer (ICMF_CHOOSE_*). The
  // compressor of `start` is selected (zeroed options: "Full Frames (Uncompressed)").
  CompressionDialog(QWidget* owner, unsigned flags, std::vector<codec::CompressorInfo> compressors,
                    const codec::CompressOptions& start);

  // The options as the dialog shows them now.
  codec::CompressOptions Options() const;

  QComboBox* compressorBox() const { return compressor_; }
  QSlider* qualitySlider() const { return quality_; }
  QCheckBox* keyFrameCheck() const { return keyFrames_; }
  QSpinBox* keyFrameSpin() const { return keyFrameEvery_; }
  QCheckBox* dataRateCheck() const { return dataRate_; }
  QSpinBox* dataRateSpin() const { return kilobytesPerSecond_; }

 private:
  void ShowCompressor(int index);

  std::vector<codec::CompressorInfo> compressors_;
  QComboBox* compressor_ = nullptr;
  QLabel* qualityLabel_ = nullptr;
  QSlider* quality_ = nullptr;
  QLabel* qualityValue_ = nullptr;
  QCheckBox* keyFrames_ = nullptr;
  QSpinBox* keyFrameEvery_ = nullptr;
  QCheckBox* dataRate_ = nullptr;
  QSpinBox* kilobytesPerSecond_ = nullptr;
};

}  // namespace ui
