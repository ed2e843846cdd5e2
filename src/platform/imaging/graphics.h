// Drawing pictures: over a device context's 24- or 32-bit DIB section (the frame compositor's
// surface), or into a bitmap that can be drawn into (the overlay loader fills a DIB section
// this way). Pictures are drawn at their own pixel size with source-over blending of their
// straight alpha, palette alpha included, and clipped to the target: alpha 0 leaves a target
// pixel as it was, 255 replaces it, and between the two each channel becomes
// (a·L + (255 − a)·S + 127) / 255.
#pragma once

#include <memory>

#include "platform/gdi/device_context.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/imaging_status.h"

namespace imaging {

class Graphics {
 public:
  // A surface on a memory device context; it draws into whatever section the context holds
  // when drawing. Null without a context.
  static std::unique_ptr<Graphics> FromHdc(gdi::DeviceContext* dc);

  // A surface on a bitmap of a format that can be drawn into (24bppRGB, 32bppRGB, 32bppARGB,
  // 32bppPARGB); null for any other. The bitmap must outlive the surface.
  static std::unique_ptr<Graphics> FromImage(Bitmap* target);

  // Draws `image` with its top-left corner at (x, y).
  platform::Status DrawImage(Bitmap* image, int x, int y);

  // Draws `image` into the rectangle (x, y, width, height) at its own pixel size: a rectangle
  // smaller than the picture clips it, a larger one leaves the rest alone; nothing is scaled.
  // The compositor passes the picture's own size, read from the same file.
  platform::Status DrawImage(Bitmap* image, int x, int y, int width, int height);

 private:
  Graphics() = default;
  platform::Status DrawOnSection(Bitmap* image, int x, int y, int width, int height);
  platform::Status DrawOnBitmap(Bitmap* image, int x, int y, int width, int height);

  gdi::DeviceContext* dc_ = nullptr;
  Bitmap* target_ = nullptr;
};

}  // namespace imaging
