// The window's mix, video then audio: the source that SourceVideo names, every frame composed
// with the OverlayImage's picture where the placement puts it (by default at its top-left corner,
// at its own size and full strength) and compressed as the compression
// dialog says into a new AVI at the source's frame rate, then the source's first audio track
// copied after them; the timing text replaces StatusLine::finalText. The work is the mix
// engine's (engine::RunMix); this is the window's side of it: its records and its running flag
// in, its texts and boxes out.
#pragma once

#include <memory>
#include <string>

#include "engine/mix_engine.h"

namespace imaging {
class Bitmap;
}
namespace overlay {
struct OverlayImage;
}

// The whole mix, video then audio, on the worker thread; the running flag is already set. Every
// failure is reported to the user here. When the mix runs to its end (or is stopped), the timing
// text replaces StatusLine::finalText.
void MixVideo(const std::string& outputPath, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage,
              const engine::Placement& placement = engine::Placement());

// The picture the window's mix stamps, from `overlayImage` (the record's file decoded again): none
// without a picture in the record; at most as large as the record's picture (the file may have
// changed since it was opened): a larger one is cut to that size. Shares `overlayImage` when it
// is not cut, which must then outlive the result.
std::shared_ptr<const imaging::Bitmap> WindowPicture(const overlay::OverlayImage& overlay,
                                                     imaging::Bitmap* overlayImage);
