// OverlayImage::LoadFromFile: decodes the chosen file and turns it into a DIB section of the
// depth its pixel format calls for (the display's copy of the picture; the mix decodes the file
// again itself).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "overlay/overlay_image.h"
#include "platform/gdi/bitmap_info.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/wide_path.h"

namespace overlay {

namespace {

// The path as the imaging services and `widePath` take it; false when it is not valid text or
// would not fit `widePath` with its NUL (a longer one could not be recorded, and the mix would
// then decode another file than the one shown).
bool ToWidePath(const char* path, std::u16string* wide) {
  return path && imaging::NarrowPathToWide(path, wide) && wide->size() < kWidePathUnits;
}

}  // namespace

HRESULT OverlayImage::LoadFromFile(const char* path) {
  using namespace imaging;
  if (ImagingStartup::Instance().Start() != Ok) return E_FAIL;

  std::u16string wide;
  if (!ToWidePath(path, &wide)) return E_FAIL;
  std::unique_ptr<Bitmap> decoded;
  if (!Bitmap::FromFile(wide.c_str(), &decoded).ok()) return E_FAIL;

  const PixelFormat format = decoded->GetPixelFormat();
  const int pictureWidth = decoded->GetWidth();
  const int pictureHeight = decoded->GetHeight();

  // Formats a DIB holds as they are keep their depth and are copied; the rest are drawn into
  // 32 bits, with alpha when they have it.
  int depth = 32;
  PixelFormat target = PixelFormat32bppRGB;
  if (format & PixelFormatGDI) {
    depth = GetPixelFormatSize(format);
    target = format;
  }
  if (format & PixelFormatAlpha) {
    depth = 32;
    target = PixelFormat32bppARGB;
  }

  // Bottom-up, with a colour table of 256 zero entries up to 8 bits.
  std::unique_ptr<gdi::DibSection> section = gdi::DibSection::Create(gdi::MakeHeader(pictureWidth, pictureHeight, depth));
  if (!section) return E_FAIL;

  if (format & PixelFormatIndexed) {
    const int size = decoded->GetPaletteSize();
    std::unique_ptr<ColorPalette> palette(new (std::nothrow) ColorPalette);
    if (!palette) return E_OUTOFMEMORY;
    if (decoded->GetPalette(palette.get(), size) != Ok) return E_FAIL;
    gdi::RgbQuad table[256];
    const int count = static_cast<int>(std::min<std::uint32_t>(palette->count, 256));
    for (int i = 0; i < count; ++i) {
      const ARGB entry = palette->entries[static_cast<size_t>(i)];
      // The palette's alpha is dropped: a DIB's colour table has none.
      table[i] = {static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry >> 8),
                  static_cast<std::uint8_t>(entry >> 16), 0};
    }
    section->SetColorTable(0, count, table);
  }

  if (target == format) {
    BitmapData locked;
    if (decoded->LockBits(Rect{0, 0, pictureWidth, pictureHeight}, ImageLockModeRead, format, &locked) != Ok)
      return E_FAIL;
    const size_t rowBytes = (static_cast<size_t>(pictureWidth) * static_cast<size_t>(depth) + 7) / 8;
    for (int y = 0; y < pictureHeight; ++y)
      std::memcpy(section->Row(y), locked.scan0 + y * locked.stride, rowBytes);
    decoded->UnlockBits(&locked);
  } else {
    // The section's memory as a bitmap of the target format: its top row first, each row
    // below it one stride lower in memory.
    std::unique_ptr<Bitmap> wrapper;
    if (Bitmap::FromScan0(pictureWidth, pictureHeight, -section->Stride(), target, section->Row(0), &wrapper) != Ok)
      return E_FAIL;
    std::unique_ptr<Graphics> surface = Graphics::FromImage(wrapper.get());
    if (!surface || surface->DrawImage(decoded.get(), 0, 0) != Ok) return E_FAIL;
  }

  bitmap = std::move(section);
  width = pictureWidth;
  height = pictureHeight;
  return S_OK;
}

}  // namespace overlay
