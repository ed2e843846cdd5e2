// Test inputs made with the ffmpeg CLI, built once per build tree and shared by every test.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Returns the path of fixture `name` (a file name such as "mjpeg_pcm.avi") in the build tree's
// fixture folder. The first caller makes it with `ffmpeg <ffmpegArgs> <path>`; concurrent
// test processes wait for each other through a lock file. Fails the test when ffmpeg fails.
std::string Fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs);

// A clip (or picture) the ffmpeg CLI makes from generated inputs: `ffmpeg -f lavfi -i <graph>...
// <args> <path>`. `args` holds everything after the generated inputs: other inputs, maps,
// filters, length, codecs.
struct Clip {
  std::vector<std::string> lavfi;  // one generated input per graph, in this order
  std::vector<std::string> args;
  std::string extension = "avi";
};

// The path of the clip's fixture, made on first use. It is named by its whole command line, so
// tests that ask for the same clip share one file and a changed argument makes a new one.
std::string MakeClip(const Clip& clip);

// A tone several sources share.
inline constexpr const char* kTone440 = "sine=frequency=440:sample_rate=22050";

// Half a second of 8 kHz PCM and no video stream.
std::string AudioOnlyAvi();

// The folder itself (created on demand).
std::string FixtureDir();

// Decodes every frame of the first video stream of `path` with ffmpeg into packed BGR24,
// top row first; returns the frames' bytes one after the other.
std::string DecodeBgr24(const std::string& path);

// Every picture the decoder gives for the first video stream of `path`, in display order, as
// packed BGR24 top row first, without the frame-rate conversion of DecodeBgr24: no picture is
// repeated for a gap in the timestamps (dropped frames) nor left out for timestamps that
// collide (streams whose timestamps FFmpeg has to guess, such as packed B-frames in AVI).
std::string DecodeBgr24Pictures(const std::string& path);

// The first audio stream's packets, concatenated, as ffmpeg demuxes them (-c copy, raw).
std::string AudioBytes(const std::string& path);

// ffprobe -show_entries for the stream selected by `selector` ("v:0", "a:0"): key=value lines.
std::string ProbeStream(const std::string& path, const std::string& selector, const std::string& entries);

// The largest difference of any byte between two pictures of the same size (256 when the sizes
// differ or there is nothing to compare).
int MaxDifference(const std::string& a, const std::string& b);

// The mean difference of the bytes of two pictures of the same size (256 when the sizes differ or
// there is nothing to compare).
double MeanDifference(const std::string& a, const std::string& b);

}  // namespace testsupport
