// Windows and controls as the program's own code sees them: opaque handles with the few
// operations it needs (geometry in screen pixels, control lookup by number, texts, a drawing
// context for the preview, a bitmap for the picture control). Only the user-interface thread
// may call these, except SetWindowText and InvalidateRect, which any thread may call.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace gdi {
class DeviceContext;
class DibSection;
}  // namespace gdi

namespace ui {

// A window or a control; the toolkit's widget behind it is nobody's business outside platform/ui
// and app.
using Window = QWidget;

// A rectangle in pixels, right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// SetWindowPos flags.
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;
inline constexpr unsigned SWP_NOZORDER = 0x0004;
inline constexpr unsigned SWP_NOACTIVATE = 0x0010;
inline constexpr unsigned SWP_NOCOPYBITS = 0x0100;

// The program's main window: the owner of every message box and dialog of the program's own
// code. Set once while the window is created; read from any thread afterwards.
Window* MainWindow();
void SetMainWindow(Window* window);

// The control numbered `id` among the window's descendants, or null.
Window* GetDlgItem(Window* dialog, int id);
// Gives a control its number (done once, when the window is built).
void SetControlId(Window* control, int id);
int GetControlId(const Window* control);

// The window rectangle in screen coordinates; for a top-level window its frame is included.
Rect GetWindowRect(const Window* window);

// Moves and sizes a window: a top-level window's position and size include its frame; a
// control's position is in its dialog's client coordinates. Without SWP_NOZORDER the window is
// raised to the top among its siblings; a top-level window is also activated unless
// SWP_NOACTIVATE is given.
// A top-level window never grows past its screen's available area: asked for more, it takes
// that area's size in the direction that does not fit (moved inside the area as far as it
// must), and its client area (ui::ClientArea) keeps the size asked for and scrolls. A window
// that stays larger than asked (held at its minimum size) shows its client area's surface to
// its edges.
void SetWindowPos(Window* window, int x, int y, int width, int height, unsigned flags);

// Scrolls the top-level window's client area back to its top-left corner, where the controls
// lie at the positions their window rectangles are measured from.
void ScrollToOrigin(Window* window);

// Width of the sizing border of `window`'s top-level window: the frame's left edge.
int SizingBorderWidth(const Window* window);

// The window's text (a control's text, a top-level window's caption). Safe from any thread and
// never waits: from another thread the text is handed over to the user-interface thread, and
// the text set last wins, whichever thread set it.
void SetWindowText(Window* window, const std::string& text);
std::string GetWindowText(const Window* window);

// Tests watch every SetWindowText call, in the calling thread, as it is made.
using WindowTextObserver = std::function<void(Window* window, const std::string& text)>;
void SetWindowTextObserver(WindowTextObserver observer);

// Asks for the window to be repainted (with its background). Safe from any thread.
void InvalidateRect(Window* window);

// A drawing context on a preview control's picture, which the control shows and keeps until
// the next drawing; null for other windows. ReleaseDC shows what was drawn.
gdi::DeviceContext* GetDC(Window* window);
void ReleaseDC(Window* window, gdi::DeviceContext* dc);

// The bitmap a picture control shows (copied; null: nothing). The control takes the bitmap's
// size. `alpha`: the fourth byte of a 32-bit bitmap is straight alpha.
void SetImage(Window* control, const gdi::DibSection* bitmap, bool alpha);

}  // namespace ui
