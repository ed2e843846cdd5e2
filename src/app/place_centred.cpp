/*
 * Computes a centred position from plain rectangles, then applies it in one of two coordinate
 * systems: the screen's for a top-level window, the parent's for a control. PlaceCentred gathers
 * the rectangles, and ComputeCentredPosition does the arithmetic without touching a window.
 */
#include "app/place_centred.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

CentredPosition ComputeCentredPosition(int width, int height, const std::optional<ui::Rect>& reference,
                                       const ui::Rect& area) {
  const ui::Rect ref = reference.value_or(area);
  int left = (ref.left + ref.right) / 2 - width / 2;
  int top = (ref.top + ref.bottom) / 2 - height / 2;
  // With an area of 0 to 1920, a reference of 1800 to 2000 and a width of 400, left starts at 1700
  // and is pulled back to 1520.
  if (left < area.left) left = area.left;
  else if (left + width > area.right) left = area.right - width;
  if (top < area.top) top = area.top;
  else if (top + height > area.bottom) top = area.bottom - height;
  return {left, top};
}

namespace {

// Right and bottom are exclusive here, unlike QRect::right(): x 10 and width 100 give 110.
ui::Rect ToRect(const QRect& r) { return ui::Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

ui::Rect WorkArea(const QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? ToRect(screen->availableGeometry()) : ui::Rect{0, 0, 0, 0};
}

}  // namespace

void PlaceCentred(ui::Window* window, ui::Window* centreOn) {
  if (!centreOn) centreOn = window->parentWidget();  // a control's parent, a dialog's owner
  const ui::Rect self = ui::GetWindowRect(window);
  if (window->isWindow()) {
    if (centreOn && (!centreOn->isVisible() || centreOn->isMinimized())) centreOn = nullptr;
    std::optional<ui::Rect> reference;
    if (centreOn) reference = ui::GetWindowRect(centreOn->window());
    CentredPosition p = ComputeCentredPosition(self.Width(), self.Height(), reference, WorkArea(window));
    window->move(p.left, p.top);  // a window's position is that of its frame
    return;
  }
  QWidget* parent = window->parentWidget();
  const ui::Rect area{0, 0, parent->width(), parent->height()};
  std::optional<ui::Rect> reference;
  if (centreOn) {
    // Going through global coordinates lets centreOn sit anywhere in the widget tree, while move()
    // needs the parent's coordinates.
    const QPoint origin = parent->mapFromGlobal(centreOn->mapToGlobal(QPoint(0, 0)));
    reference = ui::Rect{origin.x(), origin.y(), origin.x() + centreOn->width(), origin.y() + centreOn->height()};
  }
  CentredPosition p = ComputeCentredPosition(self.Width(), self.Height(), reference, area);
  window->move(p.left, p.top);
}
