// The audio track copier: appends the source's first audio stream, chunk by chunk and byte for
// byte, to the output file the video mix writer has just completed. The copy is the mix
// engine's; this is the window's side of it.
#pragma once

#include <string>

#include "platform/avi/avi_stream.h"

// Copies the first audio stream of the source (SourceVideo's path) into the file at
// `outputPath`, at the same sample positions, announcing each chunk in the status line and
// stopping when the job's running flag clears. Returns at once when the flag is already clear.
// Whatever goes wrong (no audio, a read or a write failing) is told to the user in a box.
void CopyAudioTrack(const std::string& outputPath);

// Copies one audio stream into the file at `outputPath`.
void CopyAudioStream(const avi::StreamHandle& sourceAudio, const std::string& outputPath);
