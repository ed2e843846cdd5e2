// A memory device context: draws into the DIB section selected into it. It reads pixels,
// fills white, draws 1-pixel lines with a pen, and is what DrawDib and the imaging services
// draw onto. Coordinates are pixels from the section's top-left corner.
#pragma once

#include <memory>

#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/dib_section.h"

namespace gdi {

inline constexpr int PS_SOLID = 0;

struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

inline Pen CreatePen(int style, int width, COLORREF color) { return Pen{style, width, color}; }

class DeviceContext {
 public:
  // CreateCompatibleDC: a context with nothing selected. Null when the system has none to give.
  static std::unique_ptr<DeviceContext> CreateCompatible();

  // Selects a section (or none) and returns the one selected before.
  DibSection* SelectObject(DibSection* section);
  DibSection* Selected() const { return section_; }
  int Width() const { return section_ ? section_->Width() : 0; }
  int Height() const { return section_ ? section_->Height() : 0; }

  // GetPixel: the colour at (x, y) as 0x00BBGGRR; CLR_INVALID outside the section.
  COLORREF GetPixel(int x, int y) const;

  // SetPixel on a 24- or 32-bit section; ignored outside it.
  void SetPixel(int x, int y, COLORREF color);

  // BitBlt with WHITENESS over the rectangle, clipped to the section.
  void FillWhite(int x, int y, int width, int height);

  // Pens and lines: LineTo draws from the current position up to, not including, the end
  // point, and makes the end point current, as the system's line drawing does.
  Pen SelectPen(const Pen& pen);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);

 private:
  DeviceContext() = default;
  DibSection* section_ = nullptr;
  Pen pen_{PS_SOLID, 1, 0};
  int x_ = 0, y_ = 0;
};

}  // namespace gdi
