// The main dialog's layout around the source's first frame and the overlay picture, and the
// preview's painting. Pixels and window rectangles in screen coordinates throughout.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

class SourceVideo;

// The main dialog's controls, by number.
namespace control {
inline constexpr int kPicture = 1000;  // the overlay picture
inline constexpr int kPreview = 1001;  // the source's first frame
inline constexpr int kStatus = 1002;   // the status line
}  // namespace control

namespace overlay {
struct OverlayImage;
}
namespace gdi {
class DibSection;
}

// Resizes the preview control to the source's size, the dialog to fit the source and the
// overlay (with no source loaded the dialog only grows), moves the overlay picture and the
// status text below the preview, and repaints the preview. -1 when the dialog has no preview
// control (nothing changes then), 0 otherwise.
// With `mixedFrame` (the first frame as the mix will make it, the source's size, 24-bit) the
// preview shows that frame instead, and the layout keeps no room for the overlay picture below
// it: the picture is on the frame (the caller hides its control).
int LayOutDialog(ui::Window* dialog, const SourceVideo& source, const overlay::OverlayImage& overlay,
                 const gdi::DibSection* mixedFrame = nullptr);

// Paints the source's first frame (white when none is loaded; `mixedFrame` instead when given)
// into the preview control and draws a green outline of boxWidth × boxHeight at the anchor
// (screen coordinates) when the anchor lies within the source picture, clipped to the control
// with the cut edges left out.
void RepaintPreview(ui::Window* preview, std::uint16_t anchorX, std::uint16_t anchorY, const SourceVideo& source,
                    int boxWidth, int boxHeight, const gdi::DibSection* mixedFrame = nullptr);
