/*
 * Turns the caller's shared picture and its placement into a blend ready to lay over frames.
 * PrepareBlend has PreparePicture take a private copy, scale it, fade it and work out its
 * position, then hands the result to imaging::PictureBlend. The order matters: fading writes in
 * place, so it must work on the copy, and the position depends on the size after scaling. Success
 * with a null result means there is no picture to draw, which callers must tell apart from a
 * failure.
 */
#include "engine/placed_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/mix_errors.h"
#include "platform/codec/picture_scaler.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/graphics.h"
#include "platform/imaging/picture_blend.h"

namespace engine {

namespace {

// Far enough outside any frame to clip everything, near enough not to overflow the drawing.
constexpr std::int64_t kFarOutside = 1 << 30;

// Positions are summed in 64 bits and narrowed only here: a frame of 1920, a picture of 100 and a
// margin of -2147483648 give 2147485468, too large for an int, which becomes 1073741824.
int Clamp(std::int64_t v) { return static_cast<int>(std::clamp(v, -kFarOutside, kFarOutside)); }

// An exact copy of the picture as straight B, G, R, A: drawn over a transparent target, every
// pixel lands as it is. The shared picture is only read (its pixels are its own, so drawing
// keeps no cache in it).
std::unique_ptr<imaging::Bitmap> CopyOf(const imaging::Bitmap& picture) {
  std::unique_ptr<imaging::Bitmap> copy;
  if (imaging::Bitmap::FromScan0(picture.GetWidth(), picture.GetHeight(), 0, imaging::PixelFormat32bppARGB, nullptr,
                                 &copy) != imaging::Ok)
    return nullptr;
  std::unique_ptr<imaging::Graphics> g = imaging::Graphics::FromImage(copy.get());
  if (!g || g->DrawImage(const_cast<imaging::Bitmap*>(&picture), 0, 0) != imaging::Ok) return nullptr;
  return copy;
}

std::unique_ptr<imaging::Bitmap> Scaled(imaging::Bitmap& picture, int width, int height) {
  std::unique_ptr<imaging::Bitmap> scaled;
  if (imaging::Bitmap::FromScan0(width, height, 0, imaging::PixelFormat32bppARGB, nullptr, &scaled) != imaging::Ok)
    return nullptr;
  imaging::BitmapData from, to;
  if (picture.LockBits({0, 0, picture.GetWidth(), picture.GetHeight()}, imaging::ImageLockModeRead,
                       imaging::PixelFormat32bppARGB, &from) != imaging::Ok)
    return nullptr;
  // From here on a failure is kept in `ok` instead of returning at once, so that the lock on
  // `picture` is released on every path.
  bool ok = scaled->LockBits({0, 0, width, height}, imaging::ImageLockModeWrite, imaging::PixelFormat32bppARGB, &to) ==
            imaging::Ok;
  if (ok) {
    ok = codec::ScaleBgraLanczos(from.scan0, from.width, from.height, from.stride, to.scan0, width, height, to.stride);
    scaled->UnlockBits(&to);
  }
  picture.UnlockBits(&from);
  return ok ? std::move(scaled) : nullptr;
}

// Multiplies every alpha by percent / 100, rounded to the nearest level as ffmpeg's
// `colorchannelmixer=aa=` rounds it.
bool Fade(imaging::Bitmap& picture, int percent) {
  imaging::BitmapData rows;
  if (picture.LockBits({0, 0, picture.GetWidth(), picture.GetHeight()}, imaging::ImageLockModeRead | imaging::ImageLockModeWrite,
                       imaging::PixelFormat32bppARGB, &rows) != imaging::Ok)
    return false;
  // One rounded result for each possible alpha, so the pixel loop only looks values up. At 50
  // percent, 200 becomes 100. The percent must already lie in 0..100, since a larger one could
  // give levels that do not fit a byte; PreparePicture clamps it.
  std::uint8_t level[256];
  for (int a = 0; a < 256; ++a) level[a] = static_cast<std::uint8_t>(std::lrint(a * (percent / 100.0)));
  for (int y = 0; y < rows.height; ++y) {
    std::uint8_t* p = rows.scan0 + y * rows.stride;
    for (int x = 0; x < rows.width; ++x) p[4 * x + 3] = level[p[4 * x + 3]];
  }
  picture.UnlockBits(&rows);
  return true;
}

}  // namespace

// A width in pixels wins over a percentage, and with neither the picture keeps its own. Adding 50
// before dividing rounds to the nearest pixel: 25 percent of 1366 is (34150 + 50) / 100 = 342. The
// result is at least 1, even where a small share rounds to 0.
int ScaledWidth(const Placement& placement, int pictureWidth, int frameWidth) {
  std::int64_t width = pictureWidth;
  if (placement.pictureWidth > 0) width = placement.pictureWidth;
  else if (placement.pictureWidthPercent > 0)
    width = (std::int64_t{frameWidth} * placement.pictureWidthPercent + 50) / 100;
  return static_cast<int>(std::clamp<std::int64_t>(width, 1, kFarOutside));
}

// Half the divisor is added to round to nearest: 300x200 scaled to width 100 gives (20000 + 150) /
// 300 = 67. A very flat picture still keeps one row.
int ScaledHeight(int pictureWidth, int pictureHeight, int width) {
  if (pictureWidth <= 0) return 1;
  const std::int64_t height = (std::int64_t{pictureHeight} * width + pictureWidth / 2) / pictureWidth;
  return static_cast<int>(std::clamp<std::int64_t>(height, 1, kFarOutside));
}

// Margins at the right and bottom are subtracted, so positive ones move the picture inwards: width
// 200 with margin 10 in a frame of 1920 starts at x = 1710. For Center they shift it right and
// down. The position may be negative or beyond the frame.
void PlacePicture(const Placement& placement, int width, int height, int frameWidth, int frameHeight, int* x, int* y) {
  const std::int64_t mx = placement.marginX, my = placement.marginY;
  const std::int64_t right = std::int64_t{frameWidth} - width - mx, bottom = std::int64_t{frameHeight} - height - my;
  std::int64_t px = mx, py = my;
  switch (placement.anchor) {
    case Anchor::TopLeft: break;
    case Anchor::TopRight: px = right; break;
    case Anchor::BottomLeft: py = bottom; break;
    case Anchor::BottomRight: px = right; py = bottom; break;
    case Anchor::Center:
      // Halves go towards zero, as ffmpeg's overlay=(W-w)/2 truncates its position.
      px = (std::int64_t{frameWidth} - width) / 2 + mx;
      py = (std::int64_t{frameHeight} - height) / 2 + my;
      break;
  }
  *x = Clamp(px);
  *y = Clamp(py);
}

// Returns false only when a step fails. A null or empty picture returns true with no bitmap in
// `out`, which is reset first and filled only after the last step that can fail.
bool PreparePicture(const imaging::Bitmap* picture, const Placement& placement, int frameWidth, int frameHeight,
                    PlacedPicture* out) {
  *out = PlacedPicture();
  if (!picture || picture->GetWidth() <= 0 || picture->GetHeight() <= 0) return true;
  std::unique_ptr<imaging::Bitmap> copy = CopyOf(*picture);
  if (!copy) return false;
  const int width = ScaledWidth(placement, copy->GetWidth(), frameWidth);
  // An unchanged width skips the resampling, leaving the copied pixels as they are.
  if (width != copy->GetWidth()) {
    copy = Scaled(*copy, width, ScaledHeight(copy->GetWidth(), copy->GetHeight(), width));
    if (!copy) return false;
  }
  const int percent = std::clamp(placement.opacityPercent, 0, 100);
  if (percent < 100 && !Fade(*copy, percent)) return false;
  PlacePicture(placement, copy->GetWidth(), copy->GetHeight(), frameWidth, frameHeight, &out->x, &out->y);
  out->bitmap = std::move(copy);
  return true;
}

platform::Result<std::unique_ptr<imaging::PictureBlend>> PrepareBlend(const imaging::Bitmap* picture,
                                                                      const Placement& placement, int frameWidth,
                                                                      int frameHeight) {
  PlacedPicture placed;
  if (!PreparePicture(picture, placement, frameWidth, frameHeight, &placed))
    return platform::Error(MIX_E_PICTURE, "not enough memory to prepare the picture");
  if (!placed.bitmap) return std::unique_ptr<imaging::PictureBlend>();
  return TRY(imaging::PictureBlend::Prepare(*placed.bitmap, placed.x, placed.y, frameWidth, frameHeight),
             .As(MIX_E_PICTURE));
}

}  // namespace engine
