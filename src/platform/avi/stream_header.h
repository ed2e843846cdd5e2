// The main header (avih) and stream headers (strh, strn) in their stored form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/avi/avi_types.h"
#include "platform/avi/byte_order.h"

namespace avi {

struct MainHeader {
  std::uint32_t microSecPerFrame = 0;
  std::uint32_t maxBytesPerSec = 0;
  std::uint32_t paddingGranularity = 0;
  std::uint32_t flags = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t initialFrames = 0;
  std::uint32_t streams = 0;
  std::uint32_t suggestedBufferSize = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t reserved[4] = {};
};

// Short records read as if zero-filled: old writers store fewer fields.
MainHeader DecodeMainHeader(const std::uint8_t* data, std::size_t size);
void EncodeMainHeader(const MainHeader& header, ByteBuilder* out);  // 56 bytes

// strh into the fields it holds; dwCaps, the edit counts and the name are not stored there.
void DecodeStreamHeader(const std::uint8_t* data, std::size_t size, StreamInfo* info);
void EncodeStreamHeader(const StreamInfo& info, ByteBuilder* out);  // 56 bytes

// strn: the name, cut at the first NUL and at 63 characters.
void DecodeStreamName(const std::uint8_t* data, std::size_t size, StreamInfo* info);

}  // namespace avi
