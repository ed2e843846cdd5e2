#include "preview/dialog_layout.h"

#include <algorithm>
#include <cstdio>

#include "overlay/overlay_image.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/draw_dib.h"
#include "platform/ui/debug_output.h"
#include "preview/source_video.h"

namespace {

// One to one at the control's top-left corner, as the first frame is painted.
void PaintMixedFrame(gdi::DeviceContext* dc, const gdi::DibSection& frame) {
  std::unique_ptr<gdi::DrawDib> drawDib = gdi::DrawDib::Open();
  if (!drawDib) return;
  drawDib->Draw(dc, 0, 0, frame.Width(), frame.Height(), &frame.Header(), frame.Bits(), 0, 0, frame.Width(),
                frame.Height(), 0);
}

}  // namespace

int LayOutDialog(ui::Window* dialog, const SourceVideo& source, const overlay::OverlayImage& overlay,
                 const gdi::DibSection* mixedFrame) {
  ui::Window* preview = ui::GetDlgItem(dialog, control::kPreview);
  if (!preview) return -1;
  // The controls are measured where they lie in the client area, not where it is scrolled to.
  ui::ScrollToOrigin(dialog);
  const int ws = source.width, hs = source.height;
  // A picture shown on the frame needs no room below it.
  const bool below = overlay.bitmap && !mixedFrame;
  const int wo = below ? overlay.width : 0, ho = below ? overlay.height : 0;
  const ui::Rect d = ui::GetWindowRect(dialog);

  ui::SetWindowPos(preview, 0, 0, ws, hs, ui::SWP_NOMOVE | ui::SWP_NOCOPYBITS);
  const ui::Rect p = ui::GetWindowRect(preview);
  const int border = ui::SizingBorderWidth(dialog);

  // Client coordinates of the pictures below the preview and of the status text between them.
  const int pictureX = (p.left - d.left) - border;
  const int pictureY = (p.bottom - p.top) + 28;
  const int statusY = pictureY - 12;

  // The preview's left margin is repeated right of the wider picture; 48 pixels go below both.
  // Without a source there is nothing to fit the window to: it keeps its size and only grows
  // when the pictures need more room (folded to its margins it would lose its menu).
  int width = std::max(ws, wo) + 2 * (p.left - d.left);
  int height = (p.top - d.top) + hs + ho + 48;
  if (source.isLoaded != 1) {
    width = std::max(width, d.right - d.left);
    height = std::max(height, d.bottom - d.top);
  }
  ui::SetWindowPos(dialog, 0, 0, width, height, ui::SWP_NOMOVE);

  if (ui::Window* picture = ui::GetDlgItem(dialog, control::kPicture))
    ui::SetWindowPos(picture, pictureX, pictureY, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOCOPYBITS);

  if (ui::Window* status = ui::GetDlgItem(dialog, control::kStatus)) {
    const ui::Rect s = ui::GetWindowRect(status);
    // Measured from where the window is now: one too large for the screen was moved into it by
    // the resize, and the status text keeps its own x within the window, not its old place.
    const ui::Rect moved = ui::GetWindowRect(dialog);
    const int statusBorder = ui::SizingBorderWidth(dialog);
    ui::SetWindowPos(status, (s.left - moved.left) - statusBorder, statusY, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOCOPYBITS);
  }

  // Anchored at the screen's top-left corner, not the preview's: the green outline shows only
  // while the window sits there, and elsewhere the preview is painted without it. Kept: that is
  // how the window has always looked.
  RepaintPreview(ui::GetDlgItem(dialog, control::kPreview), 0, 0, source, ws, hs, mixedFrame);
  return 0;
}

void RepaintPreview(ui::Window* preview, std::uint16_t anchorX, std::uint16_t anchorY, const SourceVideo& source,
                    int boxWidth, int boxHeight, const gdi::DibSection* mixedFrame) {
  if (!preview) return;
  const ui::Rect r = ui::GetWindowRect(preview);
  const int w = r.right - r.left, h = r.bottom - r.top;

  // The anchor in the control's coordinates.
  const std::int32_t dx = static_cast<std::int32_t>(anchorX) - r.left;
  const std::int32_t dy = static_cast<std::int32_t>(anchorY) - r.top;

  // Clip the box to the control, remembering which edges were cut.
  bool clipRight = false, clipBottom = false;
  if (dx + boxWidth >= w) {
    boxWidth = w - dx - 1;
    clipRight = true;
  }
  if (dy + boxHeight >= h) {
    boxHeight = h - dy - 1;
    clipBottom = true;
  }

  gdi::DeviceContext* dc = ui::GetDC(preview);
  if (!dc) return;
  if (source.isLoaded == 1 && mixedFrame) PaintMixedFrame(dc, *mixedFrame);
  else if (source.isLoaded == 1) source.PaintFirstFrame(dc);
  else dc->FillWhite(0, 0, w, h);
  ui::ReleaseDC(preview, dc);

  const bool inside = dx >= 0 && dx <= source.width && dy >= 0 && dy <= source.height;
  if (!source.frameCopy) {
    ui::OutputDebugString("No picture loaded!\n");
  } else if (!inside) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d) out of bounds\n", dx, dy);
    ui::OutputDebugString(text);
  }
  if (!inside) {
    ui::OutputDebugString("Out of bounds - box not drawn\n");
    return;
  }

  const gdi::Pen pen = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(0, 255, 0));
  dc = ui::GetDC(preview);
  if (!dc) return;
  const gdi::Pen previous = dc->SelectPen(pen);
  const int x1 = dx + boxWidth, y1 = dy + boxHeight;
  dc->MoveTo(dx, dy);
  dc->LineTo(x1, dy);
  if (!clipRight) {
    dc->MoveTo(x1, dy);
    dc->LineTo(x1, y1);
  }
  if (!clipBottom) {
    dc->MoveTo(x1, y1);
    dc->LineTo(dx, y1);
  }
  dc->MoveTo(dx, y1);
  dc->LineTo(dx, dy);
  dc->SelectPen(previous);
  ui::ReleaseDC(preview, dc);
}
