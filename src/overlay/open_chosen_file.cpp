// OverlayImage::OpenChosenFile: the steps of the Open top PNG command after the file choice.
#include <algorithm>
#include <string>

#include "overlay/overlay_image.h"
#include "overlay/overlay_view.h"
#include "platform/imaging/wide_path.h"

namespace overlay {

void OverlayImage::OpenChosenFile(const char* chosenPath, OverlayView& view) {
  if (!chosenPath) return;

  // The old picture goes now, whatever the new file turns out to be; the control lets go of it
  // first so that it never draws from a deleted bitmap.
  if (bitmap) {
    view.ShowPicture(nullptr);
    Clear();
  }

  if (LoadFromFile(chosenPath) != S_OK) return;

  // The load converted the same path and checked that it fits, so this only fails if the
  // conversion itself changes; `widePath` then keeps its text.
  std::u16string wide;
  if (imaging::NarrowPathToWide(chosenPath, &wide) && wide.size() < widePath.size()) {
    std::copy(wide.begin(), wide.end(), widePath.begin());
    std::fill(widePath.begin() + static_cast<std::ptrdiff_t>(wide.size()), widePath.end(), u'\0');
  }

  view.ShowPicture(bitmap.get());
  view.UpdateLayout();
}

}  // namespace overlay
