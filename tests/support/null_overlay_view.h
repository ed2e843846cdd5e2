// An overlay view for tests that open pictures into the overlay record without a window.
#pragma once

#include "overlay/overlay_view.h"

namespace testsupport {

struct NullOverlayView : overlay::OverlayView {
  void ShowPicture(const gdi::DibSection*) override {}
  void UpdateLayout() override {}
};

}  // namespace testsupport
