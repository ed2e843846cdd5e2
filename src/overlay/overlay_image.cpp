/*
 * Ties the picture record to one hold on the imaging services: construction takes it and Release
 * gives it up, with holdsImaging_ remembering which state applies.
 */
#include "overlay/overlay_image.h"

#include "platform/imaging/imaging_startup.h"

namespace overlay {

OverlayImage& OverlayImage::Instance() {
  static OverlayImage record;
  return record;
}

OverlayImage::OverlayImage() {
  imaging::ImagingStartup::Instance().AddHolder();
  holdsImaging_ = true;
}

OverlayImage::~OverlayImage() { Release(); }

void OverlayImage::Clear() {
  bitmap.reset();
  width = 0;
  height = 0;
}

void OverlayImage::Release() {
  Clear();
  if (holdsImaging_) {
    // Cleared so that the destructor, which also calls Release, does not remove the hold a second
    // time.
    holdsImaging_ = false;
    imaging::ImagingStartup::Instance().RemoveHolder();
  }
}

void OverlayImage::ResetForTests() {
  Release();
  widePath.fill(u'\0');
  imaging::ImagingStartup::Instance().AddHolder();
  holdsImaging_ = true;
}

}  // namespace overlay
