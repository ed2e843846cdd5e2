// The toolkit's side of the dialog's controls: the preview area, which shows a picture that the
// program draws through a device context, and the picture control, which shows a bitmap.
#pragma once

#include <QImage>
#include <QScrollArea>
#include <QWidget>
#include <memory>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"

namespace ui {

// Shows a black frame until something is drawn; then what was drawn last, also after the
// window was covered and uncovered.
class PreviewSurface : public QWidget {
 public:
  explicit PreviewSurface(QWidget* parent = nullptr);
  ~PreviewSurface() override;

  // A context on the picture, made anew when the control's size changed since the last one.
  gdi::DeviceContext* BeginDrawing();
  void EndDrawing();

  // What the control shows (for tests and screenshots): the picture, or a null image while
  // nothing has been drawn at this size.
  QImage Picture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<gdi::DibSection> picture_;  // 24-bit, top-down, the control's size
  std::unique_ptr<gdi::DeviceContext> dc_;
};

// The client area of a top-level window, below its menu: the controls lie on a surface of the
// size the window's layout asks for, and scroll inside the window when the screen has no room
// for a window that large (SetWindowPos keeps the window within the screen's available area).
// When the window is as large as it was asked to be, the surface fills it exactly and nothing
// scrolls.
class ClientArea : public QScrollArea {
 public:
  explicit ClientArea(QWidget* parent = nullptr);
  // The surface the controls are placed on. It is never smaller than the visible part of the
  // area: a window made larger by hand shows more of it, as a plain client area would.
  QWidget* Surface() const { return widget(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class PictureBox : public QWidget {
 public:
  explicit PictureBox(QWidget* parent = nullptr);
  void SetBitmap(const gdi::DibSection* bitmap, bool alpha);
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

}  // namespace ui
