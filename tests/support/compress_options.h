// The compressor options a test asks the compression dialog to answer with.
#pragma once

#include <string>

#include "platform/avi/avi_types.h"
#include "platform/codec/compressors.h"

namespace testsupport {

// The options of the compressor `fourcc` (0: uncompressed frames) at its default quality, as the
// dialog gives them when only a compressor is chosen; with a key frame at least every
// `keyFrameEvery` frames when that is given.
inline codec::CompressOptions Options(avi::FourCC fourcc, std::uint32_t keyFrameEvery = 0) {
  codec::CompressOptions options;
  options.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
  options.fccHandler = fourcc;
  options.dwQuality = codec::kDefaultQuality;
  options.dwFlags = codec::AVICOMPRESSF_VALID;
  if (keyFrameEvery) {
    options.dwFlags |= codec::AVICOMPRESSF_KEYFRAMES;
    options.dwKeyFrameEvery = keyFrameEvery;
  }
  return options;
}

// The same by the FourCC's text ("MJPG"); "" gives the zeroed record, which asks for
// uncompressed frames.
inline codec::CompressOptions Options(const std::string& fourcc) {
  if (fourcc.empty()) return {};
  return Options(avi::MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]));
}

}  // namespace testsupport
