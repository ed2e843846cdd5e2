// The frame compositor under the window's name: the engine's compositor (engine/frame_compositor.h),
// the one definition, bound to the window's notices (message boxes) and composing with the
// overlay record's picture over the frame's top-left corner at its own pixel size. It adds no
// state of its own.
#pragma once

#include "engine/frame_compositor.h"

namespace imaging {
class Bitmap;
}
namespace overlay {
struct OverlayImage;
}

struct FrameCompositor : engine::FrameCompositor {
  FrameCompositor();

  // Composes sample `sample` with the overlay drawn at (0, 0) in its own pixel size, within the
  // record's width and height; the overlay image may be null (nothing is drawn then). Results
  // as engine::FrameCompositor::ComposeFrame.
  int ComposeFrame(long sample, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage);
  using engine::FrameCompositor::ComposeFrame;
};
