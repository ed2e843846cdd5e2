/*
 * Widgets that paint from pixels kept in memory. PreviewSurface lends out a device context between
 * BeginDrawing and EndDrawing and repaints from the same picture, as long as its size still
 * matches the control. PictureBox instead converts a bitmap once into its own image, and
 * ClientArea keeps its surface at least as large as the viewport.
 */
#include "platform/ui/controls.h"

#include <QPainter>

#include <cstring>

#include "platform/gdi/pixel_rows.h"

namespace ui {

PreviewSurface::PreviewSurface(QWidget* parent) : QWidget(parent) {}
PreviewSurface::~PreviewSurface() = default;

// Null when the control has no area or a picture or context cannot be made. At an unchanged size
// the earlier drawing is still there.
gdi::DeviceContext* PreviewSurface::BeginDrawing() {
  if (width() <= 0 || height() <= 0) return nullptr;
  if (!picture_ || picture_->Width() != width() || picture_->Height() != height()) {
    // The context has the old picture selected, so it goes first.
    dc_.reset();
    picture_ = gdi::DibSection::Create(gdi::MakeHeader(width(), -height(), 24));
    if (!picture_) return nullptr;
  }
  if (!dc_) {
    dc_ = gdi::DeviceContext::CreateCompatible();
    if (!dc_) return nullptr;
    dc_->SelectObject(picture_.get());
  }
  return dc_.get();
}

void PreviewSurface::EndDrawing() { update(); }

QImage PreviewSurface::Picture() const {
  // The image built below only borrows the section's memory; the copy lets it outlive the next
  // resize.
  if (!picture_ || !dc_ || picture_->Width() != width() || picture_->Height() != height()) return QImage();
  // The section is 24-bit top-down blue-green-red: the toolkit's BGR888.
  return QImage(picture_->Bits(), picture_->Width(), picture_->Height(), static_cast<int>(picture_->Stride()),
                QImage::Format_BGR888)
      .copy();
}

void PreviewSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (picture_ && dc_ && picture_->Width() == width() && picture_->Height() == height()) {
    painter.drawImage(0, 0,
                      QImage(picture_->Bits(), picture_->Width(), picture_->Height(),
                             static_cast<int>(picture_->Stride()), QImage::Format_BGR888));
    return;
  }
  // Nothing drawn at this size yet: the black frame of the empty preview area.
  painter.setPen(Qt::black);
  // The outline reaches one pixel beyond the given size: at width 100, passing 99 covers columns 0
  // to 99.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

ClientArea::ClientArea(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(false);
  setFocusPolicy(Qt::NoFocus);
  auto* surface = new QWidget;
  surface->setFocusPolicy(Qt::NoFocus);
  setWidget(surface);
}

void ClientArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Grows only: an 800×600 surface in a 1000×500 viewport becomes 1000×600. There is no surface
  // until setWidget has run.
  if (QWidget* surface = Surface()) surface->resize(surface->size().expandedTo(viewport()->size()));
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::SetBitmap(const gdi::DibSection* bitmap, bool alpha) {
  if (!bitmap) {
    image_ = QImage();
    update();
    return;
  }
  const int w = bitmap->Width(), h = bitmap->Height();
  if (bitmap->BitCount() == 32) {
    QImage view(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Row by row, since the two strides may differ.
    for (int y = 0; y < h; ++y) std::memcpy(view.scanLine(y), bitmap->Row(y), static_cast<size_t>(w) * 4);
    image_ = view;
  } else {
    QImage view(w, h, QImage::Format_RGB32);
    gdi::RowFormat format{bitmap->BitCount(), bitmap->Header().biCompression, bitmap->ColorTable(),
                          bitmap->ColorTable() ? 256 : 0};
    for (int y = 0; y < h; ++y) gdi::ConvertRow(format, bitmap->Row(y), 0, w, view.scanLine(y), 4);
    image_ = view;
  }
  // A picture control takes the size of its bitmap.
  resize(w, h);
  update();
}

void PictureBox::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

}  // namespace ui
