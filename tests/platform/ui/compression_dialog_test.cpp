/*
 * Drives the compression dialog in two ways: directly, with a fixed compressor table, and through
 * QtDialogServices as a modal dialog. The direct tests set widgets and read the choice back with
 * Options, then feed that record to a second dialog to show that it survives the round trip. The
 * modal test queues the user's action before opening the dialog, since the call returns only once
 * the dialog has closed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "platform/avi/avi_types.h"
#include "platform/ui/compression_dialog.h"
#include "platform/ui/dialog_services.h"
#include "platform/ui/qt_dialog_services.h"
#include "platform/ui/ui_thread.h"

namespace {

using codec::CompressorInfo;

// A row's position is its index in the combo box, and the tests use those indices as literals, so
// new rows belong at the end. The three flags after the name match the controls that become
// enabled; the middle one governs key frames, as Motion JPEG shows with true, false, true.
std::vector<CompressorInfo> Table() {
  CompressorInfo full{0, codec::kFullFramesName, false, false, false, true, 10000, 1, "rawvideo", true};
  CompressorInfo jpeg{avi::MakeFourCC('M', 'J', 'P', 'G'), "Motion JPEG", true, false, true, false, 7500, 1, "mjpeg", true};
  CompressorInfo mpeg4{avi::MakeFourCC('F', 'M', 'P', '4'), "MPEG-4", true, true, true, false, 7500, 12, "mpeg4", true};
  CompressorInfo huff{avi::MakeFourCC('H', 'F', 'Y', 'U'), "HuffYUV", false, false, false, true, 10000, 1, "huffyuv",
                      true};
  return {full, jpeg, mpeg4, huff};
}

// A handler of 0 matches the first row, which honours none of the three settings, so all their
// controls are disabled even though the flags ask for key frames and data rate.
TEST(CompressionDialog, ZeroedOptionsSelectFullFramesWithNothingToSet) {
  ui::CompressionDialog d(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, Table(), {});
  EXPECT_EQ(d.windowTitle(), "Video Compression");
  ASSERT_EQ(d.compressorBox()->count(), 4);
  EXPECT_EQ(d.compressorBox()->itemText(0), "Full Frames (Uncompressed)");
  EXPECT_EQ(d.compressorBox()->currentIndex(), 0);
  EXPECT_FALSE(d.qualitySlider()->isEnabled());
  EXPECT_FALSE(d.keyFrameCheck()->isEnabled());
  EXPECT_FALSE(d.dataRateCheck()->isEnabled());
  codec::CompressOptions o = d.Options();
  EXPECT_EQ(o.fccHandler, 0u);
  EXPECT_EQ(o.dwFlags & (codec::AVICOMPRESSF_KEYFRAMES | codec::AVICOMPRESSF_DATARATE), 0u);
}

TEST(CompressionDialog, ControlsFollowWhatTheChosenCompressorHonours) {
  ui::CompressionDialog d(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, Table(), {});
  struct Case { int index; bool quality, keyFrames, dataRate; };
  // One dialog goes through all three rows, so controls have to come back on as well as go off:
  // key frames are off at 1, on at 2 and off again at 3.
  for (Case c : {Case{1, true, false, true}, Case{2, true, true, true}, Case{3, false, false, false}}) {
    d.compressorBox()->setCurrentIndex(c.index);
    EXPECT_EQ(d.qualitySlider()->isEnabled(), c.quality) << c.index;
    EXPECT_EQ(d.keyFrameCheck()->isEnabled(), c.keyFrames) << c.index;
    EXPECT_EQ(d.dataRateCheck()->isEnabled(), c.dataRate) << c.index;
  }
}

TEST(CompressionDialog, TheOptionsSayWhatWasChosen) {
  ui::CompressionDialog d(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, Table(), {});
  // Chosen first, because this row enables the controls that are set next.
  d.compressorBox()->setCurrentIndex(2);
  d.qualitySlider()->setValue(60);
  d.keyFrameCheck()->setChecked(true);
  d.keyFrameSpin()->setValue(25);
  d.dataRateCheck()->setChecked(true);
  d.dataRateSpin()->setValue(500);
  codec::CompressOptions o = d.Options();
  EXPECT_EQ(o.fccHandler, avi::MakeFourCC('F', 'M', 'P', '4'));
  // The slider counts in percent and the record in ten-thousandths, so 60 becomes 6000; likewise
  // the rate box counts in units of 1024 bytes, so 500 becomes 512000.
  EXPECT_EQ(o.dwQuality, 6000u);
  EXPECT_EQ(o.dwKeyFrameEvery, 25u);
  EXPECT_EQ(o.dwBytesPerSecond, 500u * 1024);
  EXPECT_EQ(o.dwFlags, codec::AVICOMPRESSF_VALID | codec::AVICOMPRESSF_KEYFRAMES | codec::AVICOMPRESSF_DATARATE);

  // Reopened with these options, the dialog shows them again.
  ui::CompressionDialog again(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, Table(), o);
  EXPECT_EQ(again.compressorBox()->currentIndex(), 2);
  EXPECT_EQ(again.qualitySlider()->value(), 60);
  EXPECT_TRUE(again.keyFrameCheck()->isChecked());
  EXPECT_EQ(again.keyFrameSpin()->value(), 25);
  EXPECT_EQ(again.dataRateSpin()->value(), 500);
}

TEST(CompressionDialog, OkFillsTheRecordAndCancelOrCloseGiveFalse) {
  ui::RestartUiCalls();
  ui::QtDialogServices services;
  struct Case {
    const char* name;
    std::function<void(QDialog*)> act;
    bool accepted;
  };
  const Case cases[] = {
      {"OK", [](QDialog* d) {
         // Row 0 would leave the handler at 0, the same as an untouched record, so another row is
         // picked to make acceptance visible.
         d->findChild<QComboBox*>()->setCurrentIndex(1);
         d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
       }, true},
      {"Cancel", [](QDialog* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); }, false},
      {"close box", [](QDialog* d) { d->close(); }, false},
      {"Esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    // SaveOptions blocks in the dialog's own event loop, so the action is queued beforehand and
    // runs once that loop is going. The captured case outlives the call.
    QTimer::singleShot(0, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) c.act(d);
    });
    // Zeroed anew for each case, so that a handler of 0 after a cancel means nothing was written.
    codec::CompressOptions options{};
    const bool accepted = services.SaveOptions(nullptr, ui::ICMF_CHOOSE_KEYFRAME | ui::ICMF_CHOOSE_DATARATE, &options);
    EXPECT_EQ(accepted, c.accepted) << c.name;
    if (c.accepted) {
      // The list here is not the fixed table, so the check asks for some handler rather than a
      // particular code.
      EXPECT_NE(options.fccHandler, 0u) << c.name;  // the second compressor installed
      EXPECT_TRUE(options.dwFlags & codec::AVICOMPRESSF_VALID);
    } else {
      EXPECT_EQ(options.fccHandler, 0u) << c.name;  // untouched
    }
  }
}

}  // namespace
