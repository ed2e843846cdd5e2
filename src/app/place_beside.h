// Where a dialog that drives the main window's preview opens: beside the window, so that it hides
// nothing the user watches while it is open.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner for a dialog of `size` (its frame included) in the screen's available
// `area`, next to `window`: right of it, left, below or above, whichever side has room for it
// first (moved along that side as far as it must). Where none has, the first of those sides,
// moved onto the screen, that leaves `preview` (the part of the window the dialog drives) in view;
// failing that, the one that hides the least of it.
QPoint PlaceBeside(const QRect& area, const QRect& window, const QRect& preview, const QSize& size);
