/*
 * Reads and draws pixels directly in the memory of the selected DIB section. LineTo sends its
 * points through SetPixel, which finds the row with the section's Row, so drawing works alike for
 * both storage orders. With no section selected, drawing does nothing and GetPixel returns
 * CLR_INVALID.
 */
#include "platform/gdi/device_context.h"

#include <algorithm>
#include <cstdlib>

#include "platform/failpoints.h"
#include "platform/gdi/pixel_rows.h"

namespace gdi {

std::unique_ptr<DeviceContext> DeviceContext::CreateCompatible() {
  if (platform::Fails(platform::Failpoint::CreateDeviceContext)) return nullptr;
  return std::unique_ptr<DeviceContext>(new DeviceContext);
}

// The context does not own the section: the caller must keep it alive while it is selected.
DibSection* DeviceContext::SelectObject(DibSection* section) {
  DibSection* previous = section_;
  section_ = section;
  return previous;
}

COLORREF DeviceContext::GetPixel(int x, int y) const {
  if (!section_ || x < 0 || y < 0 || x >= section_->Width() || y >= section_->Height()) return CLR_INVALID;
  RowFormat f;
  f.bitCount = section_->BitCount();
  f.compression = section_->Header().biCompression;
  f.colors = section_->ColorTable();
  f.colorCount = section_->ColorTable() ? 256 : 0;
  std::uint8_t bgr[3];
  ConvertRow(f, section_->Row(y), x, 1, bgr, 3);
  return RGB(bgr[2], bgr[1], bgr[0]);
}

void DeviceContext::SetPixel(int x, int y, COLORREF color) {
  if (!section_ || x < 0 || y < 0 || x >= section_->Width() || y >= section_->Height()) return;
  const int bytes = section_->BitCount() / 8;
  if (bytes != 3 && bytes != 4) return;
  std::uint8_t* p = section_->Row(y) + x * bytes;
  // Pixels are stored blue first: colour 0x00112233 is written as 11, 22, 33. The fourth byte of a
  // 32-bit pixel keeps its value.
  p[0] = static_cast<std::uint8_t>(color >> 16);
  p[1] = static_cast<std::uint8_t>(color >> 8);
  p[2] = static_cast<std::uint8_t>(color);
}

void DeviceContext::FillWhite(int x, int y, int width, int height) {
  if (!section_) return;
  const int bytes = section_->BitCount() / 8;
  if (bytes != 3 && bytes != 4) return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, section_->Width()), y1 = std::min(y + height, section_->Height());
  for (int row = y0; row < y1; ++row) {
    std::uint8_t* p = section_->Row(row);
    std::fill(p + x0 * bytes, p + x1 * bytes, std::uint8_t{0xFF});
  }
}

Pen DeviceContext::SelectPen(const Pen& pen) {
  Pen previous = pen_;
  pen_ = pen;
  return previous;
}

void DeviceContext::MoveTo(int x, int y) {
  x_ = x;
  y_ = y;
}

void DeviceContext::LineTo(int x, int y) {
  // Bresenham from the current position; the end point itself is not drawn.
  int cx = x_, cy = y_;
  // dy is kept negative so that one error term serves both axes. From (0, 0) to (4, 2), err starts
  // at 2 and the points drawn are (0, 0), (1, 1), (2, 1) and (3, 2).
  const int dx = std::abs(x - cx), dy = -std::abs(y - cy);
  const int sx = cx < x ? 1 : -1, sy = cy < y ? 1 : -1;
  int err = dx + dy;
  while (cx != x || cy != y) {
    SetPixel(cx, cy, pen_.color);
    // Both tests must see the error from before this step; when both pass, the move is diagonal.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
  // A following LineTo draws this point as its first, so joined segments leave no gap.
  x_ = x;
  y_ = y;
}

}  // namespace gdi
