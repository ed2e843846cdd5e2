// Bitmaps of the imaging services: pictures decoded from image files, or pixel memory that the
// caller owns (a DIB section's) wrapped so that pictures can be drawn into it. A bitmap has a
// pixel format, a size, a palette when it is indexed, and rows that can be locked for reading
// in its own format. Each bitmap is used on one thread at a time; different bitmaps may be
// decoded and drawn on different threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/imaging/imaging_status.h"
#include "platform/imaging/pixel_format.h"

namespace imaging {

using ARGB = std::uint32_t;  // 0xAARRGGBB, straight alpha

inline constexpr unsigned ImageLockModeRead = 1;
inline constexpr unsigned ImageLockModeWrite = 2;

inline constexpr std::uint32_t PaletteFlagsHasAlpha = 1;
inline constexpr std::uint32_t PaletteFlagsGrayScale = 2;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What LockBits hands out: the rectangle's rows in the bitmap's own format.
struct BitmapData {
  int width = 0;
  int height = 0;
  std::int64_t stride = 0;   // from one row to the row below it; negative for bottom-up memory
  PixelFormat pixelFormat = PixelFormatUndefined;
  std::uint8_t* scan0 = nullptr;  // the rectangle's top row
};

// A palette: `count` entries (at most 256) of 0xAARRGGBB.
struct ColorPalette {
  std::uint32_t flags = 0;
  std::uint32_t count = 0;
  std::array<ARGB, 256> entries{};
};

// Bytes a palette of `count` entries takes: its two 32-bit fields, then the entries.
constexpr int PaletteBytes(int count) { return 8 + 4 * count; }

class BlendSource;

class Bitmap {
 public:
  // Decodes the image file named by a NUL-terminated UTF-16 path, in any format Qt's image
  // readers take (the file's content decides, its name's suffix only for formats without a
  // signature, such as TGA). The pixel format says what kind of picture the file holds, not
  // the form Qt hands it over in:
  //   palette PNG or GIF (any bit depth but 1), 8-bit BMP,
  //   8-bit gray (a grey-ramp palette)                    PixelFormat8bppIndexed
  //   4-bit BMP                                           PixelFormat4bppIndexed
  //   1-bit PNG or BMP                                    PixelFormat1bppIndexed
  //   RGB PNG, JPEG, 24-bit BMP, RGB TIFF/WebP, and
  //   16-bit BMPs with other masks than 5-5-5             PixelFormat24bppRGB
  //   16-bit BMP, 5-5-5                                   PixelFormat16bppRGB555
  //   32-bit BMP without alpha                            PixelFormat32bppRGB
  //   RGBA PNG/WebP/TGA, gray+alpha PNG, PNG icons        PixelFormat32bppARGB
  //   what Qt hands over premultiplied (RGBA TIFF,
  //   BMP icons)                                          PixelFormat32bppPARGB
  //   16-bit gray PNG                                     PixelFormat16bppGrayScale
  //   16-bit RGB / RGBA PNG                               PixelFormat48bppRGB / PixelFormat64bppARGB
  // (A 16-bit DIB means 5-5-5, so a 5-6-5 picture is given 24 bits rather than a format the
  // overlay loader would copy into such a DIB.) Palettes carry the file's alpha (tRNS, GIF
  // transparency). A cut-off BMP or JPEG fails, although Qt would fill it up. A failure is an
  // Error whose code is one of: NotStarted while the services are stopped,
  // FileNotFound, AccessDenied, InvalidParameter (not a regular file), UnknownImageFormat,
  // OutOfMemory (a picture over the allocation limit) or GenericError (truncated or corrupt
  // data); its message says which in the user's words ("not a picture format this program
  // reads", "the picture is too large (30000 x 30000)").
  static platform::Status FromFile(const char16_t* path, std::unique_ptr<Bitmap>* out);
  // The same for a path in this program's narrow text (UTF-8); a name that is not valid UTF-8
  // is refused (InvalidParameter): it could only name another file than the one meant.
  static platform::Result<std::unique_ptr<Bitmap>> FromFile(const std::string& path);

  // A bitmap over `scan0`, rows `stride` bytes apart (negative: the rows go up in memory, as
  // in a bottom-up DIB section, and scan0 is the top row). The caller keeps the memory alive
  // while the bitmap lives. With a null scan0 the bitmap gets zeroed memory of its own (and
  // stride is ignored). Any known format; OutOfMemory over the allocation limit.
  static platform::Status FromScan0(int width, int height, std::int64_t stride, PixelFormat format, std::uint8_t* scan0,
                          std::unique_ptr<Bitmap>* out);

  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  PixelFormat GetPixelFormat() const { return format_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

  // Bytes GetPalette needs: PaletteBytes(entries), 8 for a bitmap without a palette.
  int GetPaletteSize() const;
  // InsufficientBuffer when `size` is below GetPaletteSize().
  platform::Status GetPalette(ColorPalette* palette, int size) const;
  // Indexed formats only; entries beyond 1 << bits per pixel are ignored.
  platform::Status SetPalette(const ColorPalette& palette);

  // Locks a rectangle's rows in the bitmap's own format (the only one offered): read, write or
  // both. One lock at a time (WrongState otherwise); for 1 and 4 bits per pixel the rectangle
  // must start on a byte. Writes through the lock are seen by later draws.
  platform::Status LockBits(const Rect& rect, unsigned flags, PixelFormat format, BitmapData* locked);
  platform::Status UnlockBits(BitmapData* locked);

 private:
  friend class Graphics;
  friend class BlendSource;
  Bitmap() = default;

  std::uint8_t* Row(int y) const { return scan0_ + y * stride_; }
  const std::array<ARGB, 256>& Lookup() const { return lookup_; }  // palette padded with opaque black
  // The form drawing uses of columns [x0, x1) of rows [y0, y1), made at the first draw of them and
  // kept until the pixels change or another part is drawn.
  platform::Status GetBlendSource(int x0, int y0, int x1, int y1, const BlendSource** out) const;
  void PixelsChanged();

  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormatUndefined;
  std::int64_t stride_ = 0;
  std::uint8_t* scan0_ = nullptr;
  std::unique_ptr<std::uint8_t[]> owned_;
  ColorPalette palette_;
  std::array<ARGB, 256> lookup_{};
  bool locked_ = false;
  unsigned lockFlags_ = 0;
  mutable std::unique_ptr<BlendSource> blend_;
};

}  // namespace imaging
