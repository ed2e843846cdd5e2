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

  // The new picture is decoded beside the old one, which stays (and stays shown) until the new
  // one has loaded: a file that does not load must not take the loaded picture with it, as a
  // video that does not open leaves the loaded video in place.
  std::unique_ptr<gdi::DibSection> previous = std::move(bitmap);
  const std::int32_t previousWidth = width, previousHeight = height;
  width = height = 0;

  // A picture that does not load is said, naming the file: otherwise the user would take it for
  // the picture of the next mix.
  if (LoadFromFile(chosenPath) != S_OK) {
    bitmap = std::move(previous);
    width = previousWidth;
    height = previousHeight;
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

  // The control lets go of the old picture as it takes the new one, before the old is deleted.
  view.ShowPicture(bitmap.get());
  previous.reset();
  view.UpdateLayout();
}

}  // namespace overlay
