#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>

#include <cstring>
#include <vector>

#include "overlay/overlay_image.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/ui/controls.h"
#include "platform/ui/debug_output.h"
#include "preview/dialog_layout.h"
#include "preview/source_video.h"

namespace {

// A dialog like the main one: a menu bar, and the three controls at their template places.
struct TestDialog {
  QMainWindow window;
  ui::PictureBox* picture;
  ui::PreviewSurface* preview;
  QLabel* status;

  TestDialog() {
    window.setMenuBar(new QMenuBar(&window));
    window.menuBar()->addMenu("&File");
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    window.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    picture = new ui::PictureBox(client);
    picture->setGeometry(10, 170, 22, 21);
    preview = new ui::PreviewSurface(client);
    preview->setGeometry(10, 11, 192, 104);
    status = new QLabel(client);
    status->setGeometry(10, 140, 360, 16);
    ui::SetControlId(picture, 1000);
    ui::SetControlId(preview, 1001);
    ui::SetControlId(status, 1002);
    window.resize(500, 356);
    window.move(100, 80);
    window.show();
    QApplication::processEvents();
  }
  // The preview's offset from the window's outer top-left corner.
  QPoint PreviewOffset() const { return preview->mapToGlobal(QPoint(0, 0)) - window.frameGeometry().topLeft(); }
  // Moves the window until the preview's top-left corner is at `target` on the screen (the
  // platform may place a window near the screen's edge a little off the position asked for).
  void MovePreviewTo(QPoint target) {
    for (int i = 0; i < 4 && preview->mapToGlobal(QPoint(0, 0)) != target; ++i) {
      window.move(window.pos() + target - preview->mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
    }
  }
};

// Captures the debug output.
struct DebugCapture {
  std::string text;
  DebugCapture() {
    ui::SetDebugOutputSink([this](std::string_view t) { text += t; });
  }
  ~DebugCapture() { ui::SetDebugOutputSink(nullptr); }
};

// A source record holding a first frame that the test owns: a packed DIB of one colour, with a
// different top-left pixel.
struct LoadedSource {
  SourceVideo record;
  std::vector<std::uint8_t> dib;
  LoadedSource(int width, int height) {
    const gdi::BitmapInfoHeader header = gdi::MakeHeader(width, height, 24);
    const auto stride = static_cast<size_t>(gdi::DibStride(width, 24));
    dib.assign(40 + stride * static_cast<size_t>(height), 0);
    std::memcpy(dib.data(), &header, 40);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = dib.data() + 40 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
        p[0] = 200;  // blue
        p[1] = 100;
        p[2] = 50;
      }
    std::uint8_t* topLeft = dib.data() + 40 + static_cast<size_t>(height - 1) * stride;
    topLeft[0] = 0, topLeft[1] = 0, topLeft[2] = 255;  // red
    record.width = width;
    record.height = height;
    record.firstFrame = reinterpret_cast<const gdi::BitmapInfoHeader*>(dib.data());
    record.isLoaded = 1;
    record.frameCopy.reset(new std::uint8_t[static_cast<size_t>(width) * height * 3]);
  }
};

TEST(DialogLayout, NothingLoadedShrinksThePreviewPlacesTextAndPictureAndKeepsTheWindowSize) {
  TestDialog d;
  SourceVideo empty;
  overlay::OverlayImage noOverlay;
  const QSize before = d.window.frameGeometry().size();
  EXPECT_EQ(LayOutDialog(&d.window, empty, noOverlay), 0);
  EXPECT_EQ(d.preview->size(), QSize(0, 0));
  EXPECT_EQ(d.status->y(), 16);
  EXPECT_EQ(d.picture->y(), 28);
  EXPECT_EQ(d.picture->x(), d.preview->x());
  EXPECT_EQ(d.status->x(), 10);  // keeps its own x
  EXPECT_EQ(d.window.frameGeometry().size(), before);  // not folded to its margins
}

TEST(DialogLayout, WithoutASourceTheWindowOnlyGrowsToMakeRoomForThePicture) {
  TestDialog d;
  SourceVideo failed;  // opened, but no frame: the preview is white at the recorded size
  failed.width = 40;
  failed.height = 30;
  const QPoint offset = d.PreviewOffset();
  const QSize before = d.window.frameGeometry().size();
  overlay::OverlayImage big;
  big.bitmap = gdi::DibSection::Create(gdi::MakeHeader(before.width() + 50, before.height(), 32));
  big.width = before.width() + 50;
  big.height = before.height();
  ASSERT_EQ(LayOutDialog(&d.window, failed, big), 0);
  EXPECT_EQ(d.preview->size(), QSize(40, 30));
  const QSize grown(big.width + 2 * offset.x(), offset.y() + 30 + big.height + 48);
  EXPECT_EQ(d.window.frameGeometry().size(), grown);

  overlay::OverlayImage small;
  small.bitmap = gdi::DibSection::Create(gdi::MakeHeader(20, 10, 32));
  small.width = 20;
  small.height = 10;
  ASSERT_EQ(LayOutDialog(&d.window, failed, small), 0);
  EXPECT_EQ(d.window.frameGeometry().size(), grown);
}

TEST(DialogLayout, SourceOnlyAndAnOverlayWiderThanTheSource) {
  TestDialog d;
  LoadedSource source(160, 120);
  overlay::OverlayImage noOverlay;
  const QPoint offset = d.PreviewOffset();
  ASSERT_EQ(LayOutDialog(&d.window, source.record, noOverlay), 0);
  EXPECT_EQ(d.preview->size(), QSize(160, 120));
  EXPECT_EQ(d.status->y(), 120 + 16);
  EXPECT_EQ(d.picture->pos(), QPoint(d.preview->x(), 120 + 28));
  EXPECT_EQ(d.window.frameGeometry().size(), QSize(160 + 2 * offset.x(), offset.y() + 120 + 48));

  overlay::OverlayImage wide;
  wide.bitmap = gdi::DibSection::Create(gdi::MakeHeader(300, 40, 32));
  wide.width = 300;
  wide.height = 40;
  ASSERT_EQ(LayOutDialog(&d.window, source.record, wide), 0);
  EXPECT_EQ(d.window.frameGeometry().size(), QSize(300 + 2 * offset.x(), offset.y() + 120 + 40 + 48));
  EXPECT_EQ(d.preview->size(), QSize(160, 120));
}

TEST(DialogLayout, ADialogWithoutAPreviewIsLeftAlone) {
  QWidget bare;
  bare.resize(200, 100);
  SourceVideo empty;
  overlay::OverlayImage noOverlay;
  EXPECT_EQ(LayOutDialog(&bare, empty, noOverlay), -1);
  EXPECT_EQ(bare.size(), QSize(200, 100));
}

TEST(RepaintPreview, OnScreenAtAPositivePlaceItPaintsTheFrameAndDrawsNoOutline) {
  TestDialog d;
  LoadedSource source(64, 48);
  overlay::OverlayImage noOverlay;
  DebugCapture debug;
  ASSERT_EQ(LayOutDialog(&d.window, source.record, noOverlay), 0);
  const QPoint screen = d.preview->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(debug.text, "(" + std::to_string(-screen.x()) + "," + std::to_string(-screen.y()) +
                            ") out of bounds\nOut of bounds - box not drawn\n");
  QImage shown = d.preview->Picture();
  ASSERT_EQ(shown.size(), QSize(64, 48));
  EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);   // the red top-left pixel, 1:1
  EXPECT_EQ(shown.pixel(1, 0) & 0xFFFFFF, 0x3264C8u);   // r 50, g 100, b 200
  EXPECT_EQ(shown.pixel(63, 47) & 0xFFFFFF, 0x3264C8u);
}

TEST(RepaintPreview, NothingLoadedFillsWhite) {
  TestDialog d;
  SourceVideo failed;  // a file that opened but whose first frame did not load
  failed.width = 40;
  failed.height = 30;
  overlay::OverlayImage noOverlay;
  DebugCapture debug;
  ASSERT_EQ(LayOutDialog(&d.window, failed, noOverlay), 0);
  EXPECT_EQ(debug.text, "No picture loaded!\nOut of bounds - box not drawn\n");
  QImage shown = d.preview->Picture();
  ASSERT_EQ(shown.size(), QSize(40, 30));
  for (QPoint p : {QPoint(0, 0), QPoint(39, 29), QPoint(20, 15)}) EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(RepaintPreview, OffTheTopLeftOfTheScreenOnlyTheTopAndLeftEdgesAppear) {
  TestDialog d;
  LoadedSource source(64, 48);
  overlay::OverlayImage noOverlay;
  ASSERT_EQ(LayOutDialog(&d.window, source.record, noOverlay), 0);
  // Put the preview's top-left corner at screen (-30, -20): the screen origin is (30, 20) in it.
  d.MovePreviewTo(QPoint(-30, -20));
  ASSERT_EQ(d.preview->mapToGlobal(QPoint(0, 0)), QPoint(-30, -20));
  DebugCapture debug;
  RepaintPreview(d.preview, 0, 0, source.record, 64, 48);
  EXPECT_EQ(debug.text, "");
  const QImage shown = d.preview->Picture();
  ASSERT_EQ(shown.size(), QSize(64, 48));
  auto green = [&](int x, int y) { return (shown.pixel(x, y) & 0xFFFFFF) == 0x00FF00u; };
  // Both clip flags are set: the box's far corner is the control's last pixel (63, 47), and the
  // lines leave out their end points: the top edge runs x 30..62 at y 20, the left edge goes up
  // from y 47 to 21 at x 30.
  for (int x = 30; x <= 62; ++x) EXPECT_TRUE(green(x, 20)) << x;
  for (int y = 21; y <= 47; ++y) EXPECT_TRUE(green(30, y)) << y;
  EXPECT_FALSE(green(63, 20));
  EXPECT_FALSE(green(31, 47));
  EXPECT_FALSE(green(29, 20));
  EXPECT_FALSE(green(62, 46));  // no right or bottom edge
  EXPECT_FALSE(green(40, 46));
  EXPECT_FALSE(green(62, 30));
  EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);  // the frame under it
}

TEST(RepaintPreview, AnAnchorJustPastThePictureStillCountsAsInside) {
  TestDialog d;
  LoadedSource source(64, 48);
  overlay::OverlayImage noOverlay;
  ASSERT_EQ(LayOutDialog(&d.window, source.record, noOverlay), 0);
  d.MovePreviewTo(QPoint(-64, -48));  // dx = width, dy = height
  ASSERT_EQ(d.preview->mapToGlobal(QPoint(0, 0)), QPoint(-64, -48));
  DebugCapture debug;
  RepaintPreview(d.preview, 0, 0, source.record, 64, 48);
  EXPECT_EQ(debug.text, "");  // inside: nothing said, an outline is drawn (outside the control)
  d.MovePreviewTo(QPoint(-65, -10));
  ASSERT_EQ(d.preview->mapToGlobal(QPoint(0, 0)), QPoint(-65, -10));
  RepaintPreview(d.preview, 0, 0, source.record, 64, 48);
  EXPECT_EQ(debug.text, "(65,10) out of bounds\nOut of bounds - box not drawn\n");
}

TEST(RepaintPreview, WhatWasDrawnLastStaysAcrossRepaintsOfTheWindow) {
  TestDialog d;
  LoadedSource source(64, 48);
  overlay::OverlayImage noOverlay;
  ASSERT_EQ(LayOutDialog(&d.window, source.record, noOverlay), 0);
  const QImage before = d.preview->Picture();
  d.window.hide();
  d.window.show();
  d.preview->repaint();
  QApplication::processEvents();
  EXPECT_EQ(d.preview->Picture(), before);
  EXPECT_EQ(d.preview->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
