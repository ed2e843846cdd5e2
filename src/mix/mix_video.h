// The video mix writer: makes the output file of a mix. It reopens the source, composes every
// frame with the overlay, compresses them as the user chooses into a new AVI at the source's
// frame rate, has the audio copied after them, and records how long it all took. The work is the
// mix engine's; this is the window's side of it: its records in, its texts and boxes out.
#pragma once

#include <optional>
#include <string>

#include "engine/mix_steps.h"
#include "platform/avi/avi_stream.h"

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

// The part of MixVideo after the source's video stream is open.
void WriteMixedVideo(const avi::StreamHandle& sourceVideo, const overlay::OverlayImage& overlay,
                     imaging::Bitmap* overlayImage, const std::string& outputPath);

using engine::DescribeHresult;
using engine::WithoutLineEnd;
