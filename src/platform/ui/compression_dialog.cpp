/*
 * Lets the user pick a compressor and its settings, and turns the state of the controls into
 * compress options. The constructor builds the controls, selects a compressor, loads that
 * compressor's defaults through ShowCompressor, then lays the caller's starting options over them.
 * Changing the compressor later runs ShowCompressor again, which discards the earlier settings.
 * Options reads the controls on demand, so it also works once the dialog has closed. A row of the
 * combo box and an index into compressors_ mean the same entry, so the two must keep the same
 * order.
 */
#include "platform/ui/compression_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/avi/avi_types.h"
#include "platform/ui/dialog_services.h"

namespace ui {

CompressionDialog::CompressionDialog(QWidget* owner, unsigned flags, std::vector<codec::CompressorInfo> compressors,
                                     const codec::CompressOptions& start)
    : QDialog(owner), compressors_(std::move(compressors)) {
  setWindowTitle(QStringLiteral("Video Compression"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  compressor_ = new QComboBox(this);
  int selected = 0;
  for (size_t i = 0; i < compressors_.size(); ++i) {
    compressor_->addItem(QString::fromStdString(compressors_[i].name));
    // A zero handler matches nothing and leaves row 0 selected; if several entries share the
    // handler, the last one wins.
    if (start.fccHandler != 0 && compressors_[i].fccHandler == start.fccHandler) selected = static_cast<int>(i);
  }

  quality_ = new QSlider(Qt::Horizontal, this);
  quality_->setRange(0, 100);
  qualityValue_ = new QLabel(this);
  // Room for the widest value keeps the slider from changing length as the digits change.
  qualityValue_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100")));
  connect(quality_, &QSlider::valueChanged, this, [this](int v) { qualityValue_->setNum(v); });
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(quality_);
  qualityRow->addWidget(qualityValue_);

  keyFrames_ = new QCheckBox(QStringLiteral("&Key frame every"), this);
  keyFrameEvery_ = new QSpinBox(this);
  keyFrameEvery_->setRange(1, 10000);
  keyFrameEvery_->setSuffix(QStringLiteral(" frames"));
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(keyFrames_);
  keyRow->addWidget(keyFrameEvery_);
  keyRow->addStretch();

  dataRate_ = new QCheckBox(QStringLiteral("&Data rate"), this);
  kilobytesPerSecond_ = new QSpinBox(this);
  kilobytesPerSecond_->setRange(1, 1000000);
  kilobytesPerSecond_->setSuffix(QStringLiteral(" KB/sec"));
  auto* rateRow = new QHBoxLayout;
  rateRow->addWidget(dataRate_);
  rateRow->addWidget(kilobytesPerSecond_);
  rateRow->addStretch();

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Compressor:"), compressor_);
  qualityLabel_ = new QLabel(QStringLiteral("Compression &Quality:"), this);
  qualityLabel_->setBuddy(quality_);
  form->addRow(qualityLabel_, qualityRow);
  form->addRow(keyRow);
  form->addRow(rateRow);
  // Hiding does not disable: a setting carried in by the starting options can stay checked, and
  // Options still reports it.
  keyFrames_->setVisible(flags & ICMF_CHOOSE_KEYFRAME);
  keyFrameEvery_->setVisible(flags & ICMF_CHOOSE_KEYFRAME);
  dataRate_->setVisible(flags & ICMF_CHOOSE_DATARATE);
  kilobytesPerSecond_->setVisible(flags & ICMF_CHOOSE_DATARATE);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  connect(keyFrames_, &QCheckBox::toggled, keyFrameEvery_, &QWidget::setEnabled);
  connect(dataRate_, &QCheckBox::toggled, kilobytesPerSecond_, &QWidget::setEnabled);
  connect(compressor_, &QComboBox::currentIndexChanged, this, &CompressionDialog::ShowCompressor);

  compressor_->setCurrentIndex(selected);
  // The box already stands on row 0 after its first item was added, so selecting 0 emits no signal
  // and the defaults need this direct call. It must come before the starting options are applied,
  // as it resets the same controls.
  ShowCompressor(selected);
  // What the options already say, where they say it for this compressor.
  if (start.fccHandler != 0 && !compressors_.empty()) {
    // Hundredths of a percent become whole percent, rounded down: 7550 gives 75. A value above
    // 10000 keeps the compressor's default.
    if (start.dwQuality <= 10000) quality_->setValue(static_cast<int>(start.dwQuality / 100));
    if (start.dwFlags & codec::AVICOMPRESSF_KEYFRAMES) {
      // Checking the box also enables its spin box through the toggled connection.
      keyFrames_->setChecked(keyFrames_->isEnabled());
      keyFrameEvery_->setValue(static_cast<int>(std::max<std::uint32_t>(1, start.dwKeyFrameEvery)));
    }
    if (start.dwFlags & codec::AVICOMPRESSF_DATARATE) {
      dataRate_->setChecked(dataRate_->isEnabled());
      // Bytes become units of 1024, at least 1: 307200 gives 300, and 0 gives 1.
      kilobytesPerSecond_->setValue(static_cast<int>(std::max<std::uint32_t>(1024, start.dwBytesPerSecond) / 1024));
    }
  }
  compressor_->setFocus();
}

void CompressionDialog::ShowCompressor(int index) {
  if (index < 0 || index >= static_cast<int>(compressors_.size())) return;
  const codec::CompressorInfo& c = compressors_[static_cast<size_t>(index)];
  qualityLabel_->setEnabled(c.honoursQuality);
  quality_->setEnabled(c.honoursQuality);
  qualityValue_->setEnabled(c.honoursQuality);
  quality_->setValue(static_cast<int>(std::min<std::uint32_t>(c.defaultQuality, 10000) / 100));
  // The slider emits nothing when its value stays the same, so the label is set here too.
  qualityValue_->setNum(quality_->value());

  keyFrames_->setEnabled(c.honoursKeyFrames);
  keyFrames_->setChecked(false);
  keyFrameEvery_->setValue(static_cast<int>(std::max<std::uint32_t>(1, c.defaultKeyFrameEvery)));
  // Unchecking a box that is already unchecked emits no toggled signal, so the spin box is
  // disabled explicitly.
  keyFrameEvery_->setEnabled(false);

  dataRate_->setEnabled(c.honoursDataRate);
  dataRate_->setChecked(false);
  kilobytesPerSecond_->setValue(300);
  kilobytesPerSecond_->setEnabled(false);
}

codec::CompressOptions CompressionDialog::Options() const {
  codec::CompressOptions options;
  const int index = compressor_->currentIndex();
  if (index < 0 || index >= static_cast<int>(compressors_.size())) return options;
  codec::CompressionChoice choice;
  choice.qualityPercent = quality_->value();
  // Tests the enabled state, not visibility, because SaveOptions asks after the dialog has closed,
  // when its controls are hidden.
  if (keyFrames_->isEnabled() && keyFrames_->isChecked()) choice.keyFrameEvery = keyFrameEvery_->value();
  if (dataRate_->isEnabled() && dataRate_->isChecked()) choice.kilobytesPerSecond = kilobytesPerSecond_->value();
  return codec::OptionsFor(compressors_[static_cast<size_t>(index)], choice);
}

}  // namespace ui
