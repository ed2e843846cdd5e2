/*
 * Copies a rectangle of a packed DIB into the section selected in a device context, pixel for
 * pixel. Draw parses the header, clips the rectangle against both pictures and hands each
 * remaining row to ConvertRow. No state is kept between calls, so Draw does not depend on Begin or
 * Realize having run.
 */
#include "platform/gdi/draw_dib.h"

#include <algorithm>

#include "platform/failpoints.h"
#include "platform/gdi/pixel_rows.h"

namespace gdi {

std::unique_ptr<DrawDib> DrawDib::Open() {
  if (platform::Fails(platform::Failpoint::DrawDibOpen)) return nullptr;
  return std::unique_ptr<DrawDib>(new DrawDib);
}

bool DrawDib::Begin(DeviceContext* dc, int, int, const BitmapInfoHeader* dib, int, int, unsigned) {
  PackedDib parsed;
  return dc && ParsePackedDib(dib, nullptr, &parsed);
}

bool DrawDib::Realize(DeviceContext* dc, bool) { return dc != nullptr; }

bool DrawDib::End() { return true; }

bool DrawDib::Draw(DeviceContext* dc, int x, int y, int w, int h, const BitmapInfoHeader* dib, const void* bits,
                   int sx, int sy, int sw, int sh, unsigned) {
  PackedDib src;
  if (!dc || !dc->Selected() || !ParsePackedDib(dib, bits, &src)) return false;
  if (w != sw || h != sh) return false;
  DibSection& dst = *dc->Selected();
  const int dstBytes = dst.BitCount() / 8;
  if (dstBytes != 3 && dstBytes != 4) return false;

  // Clip the rectangle to both pictures.
  int left = 0, top = 0, right = w, bottom = h;  // offsets within the rectangle
  // These offsets apply to source and destination alike, which keeps the two in step. With x = -5,
  // w = 20, a section 10 wide and an ample source, left is 5 and right 15, filling columns 0 to 9.
  left = std::max({left, -x, -sx});
  top = std::max({top, -y, -sy});
  right = std::min({right, dst.Width() - x, src.width - sx});
  bottom = std::min({bottom, dst.Height() - y, src.height - sy});
  if (left >= right || top >= bottom) return true;

  RowFormat format{dib->biBitCount, dib->biCompression, src.colors, src.colorCount};
  for (int r = top; r < bottom; ++r) {
    ConvertRow(format, src.Row(sy + r), sx + left, right - left, dst.Row(y + r) + (x + left) * dstBytes, dstBytes);
  }
  return true;
}

}  // namespace gdi
