// Centring a dialog over another window, kept inside the area that limits it.
#pragma once

#include <optional>

#include "platform/ui/window.h"

// Where a window of the given size goes: centred on `reference` (the work area when there is
// none), then pushed back inside `area` left/top first. Integer halves round towards zero.
struct CentredPosition {
  int left, top;
};
CentredPosition ComputeCentredPosition(int width, int height, const std::optional<ui::Rect>& reference,
                                       const ui::Rect& area);

// Moves `window` without changing its size, z-order or activation. Without a centre-on window
// a control is centred on its parent, a top-level window on its owner; a hidden or minimised
// centre-on window counts as none. A top-level window is kept inside the desktop's work area,
// a control inside its parent's client area.
void PlaceCentred(ui::Window* window, ui::Window* centreOn = nullptr);
