// The compressors the compression dialog offers, and the options record it fills.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/avi/avi_types.h"

namespace codec {

struct CompressorInfo {
  avi::FourCC fccHandler = 0;   // 0 for "Full Frames (Uncompressed)"
  std::string name;             // shown in the compression dialog
  bool honoursQuality = false;
  bool honoursKeyFrames = false;  // a chosen key-frame interval is kept
  bool honoursDataRate = false;
  bool lossless = false;          // 24-bit pictures come back unchanged
  std::uint32_t defaultQuality = 10000;     // 0..10000
  std::uint32_t defaultKeyFrameEvery = 1;   // the compressor's own interval, in frames
  std::string encoder;          // libavcodec's name for it ("libx264"; "rawvideo" for Full Frames)
  bool inDialog = true;         // offered by the compression dialog (an AVI file's compressors)
};

inline constexpr const char* kFullFramesName = "Full Frames (Uncompressed)";

// "Full Frames (Uncompressed)" first, then every compressor of this machine's libavcodec that
// an AVI file carries and common players read: the compression dialog's list. With
// `otherContainers`, also those for MKV, MP4, MOV and WebM (H.265, VP9, AV1, ProRes, DNxHR).
std::vector<CompressorInfo> InstalledCompressors(bool otherContainers = false);

// The installed compressor of `fccHandler` (0 or 'DIB ': Full Frames), or none.
std::optional<CompressorInfo> FindCompressor(avi::FourCC fccHandler);

// Flags of CompressOptions::dwFlags.
inline constexpr std::uint32_t AVICOMPRESSF_INTERLEAVE = 0x1;
inline constexpr std::uint32_t AVICOMPRESSF_DATARATE = 0x2;  // dwBytesPerSecond is meant
inline constexpr std::uint32_t AVICOMPRESSF_KEYFRAMES = 0x4; // dwKeyFrameEvery is meant
inline constexpr std::uint32_t AVICOMPRESSF_VALID = 0x8;

// Quality that means "the compressor's default".
inline constexpr std::uint32_t kDefaultQuality = 0xFFFFFFFF;

// The options record of the compression dialog. Zeroed, it asks for uncompressed frames.
struct CompressOptions {
  avi::FourCC fccType = 0, fccHandler = 0;
  std::uint32_t dwKeyFrameEvery = 0;  // with AVICOMPRESSF_KEYFRAMES: a key frame at least every N
  std::uint32_t dwQuality = 0;        // 0..10000, or kDefaultQuality
  std::uint32_t dwBytesPerSecond = 0; // with AVICOMPRESSF_DATARATE: the average data rate
  std::uint32_t dwFlags = 0;
  std::uint32_t dwInterleaveEvery = 0;
  std::vector<std::uint8_t> format, parms;  // not used by these compressors
  // Not a choice of the dialog: how many threads the compressor may keep busy (its codec's
  // threads and the conversion of the pictures into its format). 0: one per core. A caller that
  // runs several mixes at once gives each its share of the cores (2 mixes on 2 cores: 1 each),
  // so that they do not crowd one another out.
  int threads = 0;
  // Not a choice of the dialog either: the caller's picture buffers have kPictureSlack readable
  // bytes after each picture, so the compressor may convert a picture where it lies, on several
  // threads, instead of on one.
  bool roomAfterPictures = false;
};

// What a user chose for a compressor: the compression dialog's fields, kelvane-mix's -q, -k, -r.
struct CompressionChoice {
  std::optional<int> qualityPercent;      // 0..100; none: the compressor's default
  std::optional<int> keyFrameEvery;       // a key frame at least every N frames; none: its own
  std::optional<int> kilobytesPerSecond;  // the average data rate; none: no target
};

// The options record the compression dialog gives for `compressor` with `choice`: the quality in
// steps of 100 where the compressor honours quality (kDefaultQuality where it does not), the key
// frames and the data rate only where it honours them.
CompressOptions OptionsFor(const CompressorInfo& compressor, const CompressionChoice& choice = {});

}  // namespace codec
