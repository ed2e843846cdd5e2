// OverlayImage::OpenChosenFile: the steps of the Open top PNG command after the file choice.
#include <algorithm>
#include <string>

#include "dialogs/messages.h"
#include "overlay/overlay_image.h"
#include "overlay/overlay_view.h"
#include "platform/imaging/wide_path.h"
#include "platform/ui/dialog_services.h"

namespace overlay {

void OverlayImage::OpenChosenFile(const char* chosenPath, OverlayView& view) {
  if (!chosenPath) return;

  // The old picture goes now, whatever the new file turns out to be; the control lets go of it
  // first so that it never draws from a deleted bitmap.
  if (bitmap) {
    view.ShowPicture(nullptr);
    Clear();
  }

  // A picture that does not load is said, naming the file: otherwise the next mix would go
  // without it and report success.
  if (LoadFromFile(chosenPath) != S_OK) {
    ShowMessage(FormatText("Unable to open %s", chosenPath), ui::MB_ICONINFORMATION | ui::MB_OK);
    return;
  }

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
