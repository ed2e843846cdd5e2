// The window's mix, video then audio. MixVideo opens the source that SourceVideo names and its
// first video stream; WriteMixedVideo composes every frame with the OverlayImage's picture at its
// top-left corner, compresses the frames as the compression dialog says into a new AVI at the
// source's frame rate, then has the source's first audio track copied after them
// (CopyAudioTrack); the timing text replaces StatusLine::finalText. The work is the mix
// engine's (engine::RunMix, engine::MixFromStream, with the engine's FrameCompositor); this is
// the window's side of it: its records in, its texts and boxes out.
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

// The part of MixVideo after the source's video stream is open: the frames, then the audio.
void WriteMixedVideo(const avi::StreamHandle& sourceVideo, const overlay::OverlayImage& overlay,
                     imaging::Bitmap* overlayImage, const std::string& outputPath);

using engine::DescribeHresult;
using engine::WithoutLineEnd;
