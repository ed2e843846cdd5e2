// The source's first frame as the window's mix will make it, for the preview: the picture the mix
// would stamp (its file decoded again, as the mix decodes it), blended by the mix engine's own
// steps where the placement puts it.
#pragma once

#include <memory>

#include "engine/mix_engine.h"
#include "platform/gdi/dib_section.h"

class SourceVideo;
namespace overlay {
struct OverlayImage;
}

// A 24-bit top-down section of the source's size. Null when no first frame is loaded, or when a
// picture is loaded whose file can no longer be decoded (the mix would refuse to run: there is no
// mixed frame to show).
std::unique_ptr<gdi::DibSection> MixedFirstFrame(const SourceVideo& source, const overlay::OverlayImage& overlay,
                                                 const engine::Placement& placement);
