/*
 * Holds a bitmap's pixel memory, palette and lock state, and caches the form that drawing reads.
 * FromScan0 either borrows the caller's rows or allocates zeroed ones; afterwards rows are reached
 * through scan0_ and stride_ alike. SetPalette and unlocking after a write both drop the cached
 * blend source, and GetBlendSource rebuilds it on demand.
 */
#include "platform/imaging/bitmap.h"

#include <cstring>
#include <new>

#include "platform/imaging/blend_source.h"
#include "platform/imaging/imaging_startup.h"
#include "platform/imaging/pixel_codec.h"

namespace imaging {

platform::Status Bitmap::FromScan0(int width, int height, std::int64_t stride, PixelFormat format, std::uint8_t* scan0,
                         std::unique_ptr<Bitmap>* out) {
  if (!out) return InvalidParameter;
  out->reset();
  if (width <= 0 || height <= 0 || !IsKnownPixelFormat(format)) return InvalidParameter;
  const std::int64_t rowBytes = detail::RowBytes(width, format);
  const std::int64_t limit = std::int64_t{kAllocationLimitMegabytes} << 20;
  // Testing one row first keeps the product with height from overflowing 64 bits.
  if (rowBytes > limit || rowBytes * height > limit) return OutOfMemory;
  // A stride shorter than a row, in either direction, would make rows overlap.
  if (scan0 && (stride > -rowBytes && stride < rowBytes)) return InvalidParameter;

  std::unique_ptr<Bitmap> b(new (std::nothrow) Bitmap);
  if (!b) return OutOfMemory;
  b->width_ = width;
  b->height_ = height;
  b->format_ = format;
  if (scan0) {
    b->scan0_ = scan0;
    b->stride_ = stride;
  } else {
    b->owned_.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(rowBytes * height)]());
    if (!b->owned_) return OutOfMemory;
    b->scan0_ = b->owned_.get();
    b->stride_ = rowBytes;
  }
  // Until a palette is set, every index shows opaque black, as a DIB's zeroed colour table would.
  b->lookup_.fill(0xFF000000);
  *out = std::move(b);
  return Ok;
}

// Defined here, where BlendSource is a complete type, as the unique_ptr member needs to delete it.
Bitmap::~Bitmap() = default;

int Bitmap::GetPaletteSize() const { return PaletteBytes(static_cast<int>(palette_.count)); }

platform::Status Bitmap::GetPalette(ColorPalette* palette, int size) const {
  if (!palette) return InvalidParameter;
  if (size < GetPaletteSize()) return InsufficientBuffer;
  palette->flags = palette_.flags;
  palette->count = palette_.count;
  palette->entries = palette_.entries;
  return Ok;
}

platform::Status Bitmap::SetPalette(const ColorPalette& palette) {
  if (!IsIndexedPixelFormat(format_)) return InvalidParameter;
  const std::uint32_t max = 1u << GetPixelFormatSize(format_);
  palette_ = palette;
  // At 4 bits per pixel max is 16, so a palette of 20 entries keeps its first 16.
  if (palette_.count > max) palette_.count = max;
  for (std::uint32_t i = palette_.count; i < palette_.entries.size(); ++i) palette_.entries[i] = 0;
  lookup_.fill(0xFF000000);
  for (std::uint32_t i = 0; i < palette_.count; ++i) lookup_[i] = palette_.entries[i];
  // The blend source has palette colours baked in, so a new palette makes it stale.
  PixelsChanged();
  return Ok;
}

platform::Status Bitmap::LockBits(const Rect& rect, unsigned flags, PixelFormat format, BitmapData* locked) {
  if (!locked || !(flags & (ImageLockModeRead | ImageLockModeWrite))) return InvalidParameter;
  if (locked_) return WrongState;
  if (format != format_) return InvalidParameter;  // rows are lent as they are, never converted
  // Subtracting from the bitmap's size avoids the overflow that x + width could cause.
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.width > width_ - rect.x ||
      rect.height > height_ - rect.y)
    return InvalidParameter;
  const int bits = GetPixelFormatSize(format_);
  // At 4 bits per pixel, x = 3 is bit 12 and is refused; x = 2 is bit 8, giving byte offset 1.
  if ((static_cast<std::int64_t>(rect.x) * bits) % 8 != 0) return InvalidParameter;
  locked->width = rect.width;
  locked->height = rect.height;
  locked->stride = stride_;
  locked->pixelFormat = format_;
  locked->scan0 = Row(rect.y) + static_cast<std::int64_t>(rect.x) * bits / 8;
  locked_ = true;
  lockFlags_ = flags;
  return Ok;
}

platform::Status Bitmap::UnlockBits(BitmapData* locked) {
  if (!locked) return InvalidParameter;
  if (!locked_) return WrongState;
  locked_ = false;
  if (lockFlags_ & ImageLockModeWrite) PixelsChanged();
  lockFlags_ = 0;
  return Ok;
}

// The bitmap keeps ownership of the result, which dies when another part is built or the pixels
// change.
platform::Status Bitmap::GetBlendSource(int x0, int y0, int x1, int y1, const BlendSource** out) const {
  if (!blend_ || !blend_->Covers(x0, y0, x1, y1)) {
    // Freed before building, so two blend sources are not held at once.
    blend_.reset();
    blend_ = BlendSource::Build(*this, x0, y0, x1, y1);
  }
  if (!blend_) return OutOfMemory;
  *out = blend_.get();
  return Ok;
}

void Bitmap::PixelsChanged() { blend_.reset(); }

}  // namespace imaging
