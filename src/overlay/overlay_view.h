// What the Open top PNG command asks of the window: show a picture in the overlay control and
// lay the dialog out around the pictures. The main dialog implements it; tests record the calls.
#pragma once

#include "platform/gdi/dib_section.h"

namespace overlay {

class OverlayView {
 public:
  virtual ~OverlayView() = default;

  // Shows `picture` in the overlay control, or nothing when it is null. The control may draw
  // from the picture until the next call; the record calls this with null before it deletes
  // the picture it showed.
  virtual void ShowPicture(const gdi::DibSection* picture) = 0;

  // Sizes the dialog to the source preview and the overlay picture.
  virtual void UpdateLayout() = 0;
};

}  // namespace overlay
