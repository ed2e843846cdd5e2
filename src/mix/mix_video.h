// The window's mix, video then audio: the source that SourceVideo names, every frame composed
// with the OverlayImage's picture at its top-left corner and compressed as the compression
// dialog says into a new AVI at the source's frame rate, then the source's first audio track
// copied after them; the timing text replaces StatusLine::finalText. The work is the mix
// engine's (engine::RunMix); this is the window's side of it: its records and its running flag
// in, its texts and boxes out.
#pragma once

#include <string>

namespace imaging {
class Bitmap;
}
namespace overlay {
struct OverlayImage;
}

// The whole mix, video then audio, on the worker thread; the running flag is already set. Every
// failure is reported to the user here. When the mix runs to its end (or is stopped), the timing
// text replaces StatusLine::finalText.
void MixVideo(const std::string& outputPath, const overlay::OverlayImage& overlay, imaging::Bitmap* overlayImage);
