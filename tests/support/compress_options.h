// The compressor options a test asks the compression dialog to answer with.
#pragma once

#include <string>

#include "platform/avi/avi_types.h"
#include "platform/codec/compressors.h"

namespace testsupport {

// The options of the compressor with FourCC `fourcc` at its default quality, as the dialog gives
// them when only a compressor is chosen; "" gives the options of uncompressed frames.
inline codec::CompressOptions Options(const std::string& fourcc) {
  codec::CompressOptions options;
  if (fourcc.empty()) return options;
  options.fccType = avi::MakeFourCC('v', 'i', 'd', 'c');
  options.fccHandler = avi::MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
  options.dwQuality = codec::kDefaultQuality;
  options.dwFlags = codec::AVICOMPRESSF_VALID;
  return options;
}

}  // namespace testsupport
