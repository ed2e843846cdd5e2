// The containers a mix writes, which codecs each takes, and how AVI describes another
// container's audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"

struct AVCodecParameters;

namespace media {

enum class Container { Avi, Mkv, Mp4, Mov, WebM };

// "avi", "mkv", "mp4", "mov", "webm": the --format names, and the extensions of outputs.
const char* FormatName(Container container);
// As users know them: "AVI", "MKV", "MP4", "MOV", "WebM".
const char* DisplayName(Container container);
const std::vector<Container>& AllContainers();

// The container an output path's extension names (.avi, .mkv, .mp4/.m4v, .mov, .webm), matched
// without regard to case; false for another one.
bool ContainerForPath(const std::string& path, Container* container);
// The container a --format name names; false for another one.
bool ContainerForName(const std::string& name, Container* container);
// The container a source is in, where a mix can write it (AVI for AVI sources, MP4 for MP4 and
// M4V, ...); false for the others (MPEG-TS, FLV, ...).
bool WritableContainerOf(const std::string& sourceContainer, Container* container);

// Whether `container` can hold video compressed by the libavcodec encoder `encoder` (for AVI:
// whether it has a FourCC there), and audio of the codec a source's stream has.
bool TakesVideo(Container container, const char* encoder);
bool TakesAudio(Container container, const AVCodecParameters& audio);
// The containers that take them, for a message: "MKV, MP4 and MOV".
std::string ContainersTakingVideo(const char* encoder);
std::string ContainersTakingAudio(const AVCodecParameters& audio);

// An audio stream as an AVI file describes it: its WAVEFORMATEX, the header's scale and rate
// (samples per second = rate / scale), and for PCM the block every sample takes (0 for
// compressed audio, which AVI stores one packet a chunk). An Error when AVI cannot hold the codec.
struct AviAudioFormat {
  std::vector<std::uint8_t> format;
  std::uint32_t scale = 1, rate = 1;
  long blockAlign = 0;
};
platform::Result<AviAudioFormat> DescribeForAvi(const AVCodecParameters& audio);

}  // namespace media
