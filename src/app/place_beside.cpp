#include "app/place_beside.h"

#include <algorithm>

namespace {

constexpr int kGap = 12;  // between the window and the dialog

int Along(int at, int low, int high) { return std::max(low, std::min(at, high)); }

long long Area(const QRect& r) { return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height(); }

}  // namespace

QPoint PlaceBeside(const QRect& area, const QRect& window, const QRect& preview, const QSize& size) {
  const int w = size.width(), h = size.height();
  const int lowestTop = area.bottom() + 1 - h, rightmostLeft = area.right() + 1 - w;
  // Right, left, below, above: each along its side of the window, where the screen lets it.
  const QPoint sides[] = {
      {window.right() + 1 + kGap, Along(window.top(), area.top(), lowestTop)},
      {window.left() - kGap - w, Along(window.top(), area.top(), lowestTop)},
      {Along(window.left(), area.left(), rightmostLeft), window.bottom() + 1 + kGap},
      {Along(window.left(), area.left(), rightmostLeft), window.top() - kGap - h},
  };
  for (const QPoint& at : sides)
    if (area.contains(QRect(at, size))) return at;

  // No side has room: each side's place moved onto the screen, the first that hides none of the
  // preview, else the one that hides the least.
  QPoint best;
  long long hidden = -1;
  for (const QPoint& side : sides) {
    const QPoint at(Along(side.x(), area.left(), std::max(area.left(), rightmostLeft)),
                    Along(side.y(), area.top(), std::max(area.top(), lowestTop)));
    const long long covered = Area(QRect(at, size) & preview);
    if (hidden < 0 || covered < hidden) {
      best = at;
      hidden = covered;
    }
    if (covered == 0) break;
  }
  return best;
}
