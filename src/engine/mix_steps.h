// The steps of a mix, for a front end that opens the source's video stream itself or copies the
// audio on its own (the window's mix writer and audio copier). RunMix is these steps in order.
// Each step adds what it did to *outcome: notices go to the observer, a failure sets the status
// to Failed (its reason the first failure's words), a stop to Stopped.
#pragma once

#include <optional>
#include <string>

#include "engine/mix_engine.h"
#include "platform/avi/avi_stream.h"

namespace engine {

// The mix from the source's open video stream on: the frames into a new file at
// request.outputPath, then the audio of request.sourcePath (CopyAudioTrack). Ends Done when
// nothing failed and no stop came.
void MixFromStream(const avi::StreamHandle& sourceVideo, const MixRequest& request, MixObserver& observer,
                   MixOutcome* outcome);

// Copies the first audio stream of request.sourcePath into the completed file at
// request.outputPath, chunk by chunk at the same sample positions, until a stop. Nothing at all
// after a stop. An output that cannot be written is a failure (Failed, with its reason); a
// source without audio, or whose audio cannot be read, is told and the mix stays done
// (audioCut says whether the audio was cut short, audioCopied whether it was copied whole).
void CopyAudioTrack(const MixRequest& request, MixObserver& observer, MixOutcome* outcome);

// The same for one open audio stream.
void CopyAudioStream(const avi::StreamHandle& sourceAudio, const MixRequest& request, MixObserver& observer,
                     MixOutcome* outcome);

// A readable description of a failure: the calling thread's error description when there is
// one (its text, or none when it has no text), else the system's text for the code without its
// line end, else "Unknown error 0x%0X".
std::optional<std::string> DescribeHresult(avi::HRESULT result);

// A system message text as shown: a final line feed removed, and a carriage return before it.
std::string WithoutLineEnd(std::string text);

}  // namespace engine
