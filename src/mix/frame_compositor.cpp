#include "mix/frame_compositor.h"

#include "mix/window_mix_observer.h"
#include "overlay/overlay_image.h"

namespace {

// Tells the window's boxes and debugger output; holds nothing, so one serves every compositor.
WindowMixObserver& WindowNotices() {
  static WindowMixObserver observer;
  return observer;
}

}  // namespace

FrameCompositor::FrameCompositor() : engine::FrameCompositor(WindowNotices()) {}

int FrameCompositor::ComposeFrame(long sample, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage) {
  return engine::FrameCompositor::ComposeFrame(sample, overlayImage, 0, 0, overlay.width, overlay.height);
}
