// DrawDib: draws a packed DIB one to one into the section of a device context, converting it
// to the section's depth. The frame decoders hand their pictures over this way.
#pragma once

#include <memory>

#include "platform/gdi/bitmap_info.h"
#include "platform/gdi/device_context.h"

namespace gdi {

inline constexpr unsigned DDF_JUSTDRAWIT = 0x0080;

class DrawDib {
 public:
  // DrawDibOpen: an instance, or null when the system has none to give.
  static std::unique_ptr<DrawDib> Open();

  // Begin, Realize and End keep the calling pattern of a drawing session; pictures are drawn
  // as they are (no palette to realise, no stretching), so they only check their arguments.
  bool Begin(DeviceContext* dc, int destWidth, int destHeight, const BitmapInfoHeader* dib, int srcWidth,
             int srcHeight, unsigned flags);
  bool Realize(DeviceContext* dc, bool background);
  bool End();

  // Draws the picture `dib` (rows at `bits`, or after the header and colour table when bits is
  // null) from source rectangle (sx, sy, sw, sh) to (x, y, w, h) of the context's 24- or 32-bit
  // section, clipped to it. One to one only: a size change of the rectangle is refused.
  // Row y of a rectangle is counted from the top of each picture.
  bool Draw(DeviceContext* dc, int x, int y, int w, int h, const BitmapInfoHeader* dib, const void* bits, int sx,
            int sy, int sw, int sh, unsigned flags);

 private:
  DrawDib() = default;
};

}  // namespace gdi
