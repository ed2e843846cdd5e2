// Small AVI files made with the program's own writer, for layouts and values no ffmpeg clip has:
// a stream that starts late, an audio stream without samples or without a format, chunks of
// bytes a test chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi/avi_types.h"

namespace testsupport {

// One stream of such a file: its header (type, scale and rate, start, sample size...), its
// format block (empty: none is set) and its chunks, from the header's dwStart on, one sample
// each for video (every one a key frame) and each as many samples as its bytes hold for audio.
struct AviStream {
  avi::StreamInfo header;
  std::string format;
  std::vector<std::string> chunks;
};

// Uncompressed bottom-up 24-bit frames of width × height at `rate` a second.
AviStream RawVideoStream(int width, int height, std::uint32_t rate, std::vector<std::string> frames);

// Writes the new file `path` with these streams, each made and filled in turn, and completes it.
// A step that fails fails the test.
void WriteAvi(const std::string& path, const std::vector<AviStream>& streams);

}  // namespace testsupport
