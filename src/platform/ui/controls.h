// The toolkit's side of the dialog's controls: the preview area, which shows a picture that the
// program draws through a device context, and the picture control, which shows a bitmap.
#pragma once

#include <QImage>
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
