/*
 * Finds a video stream's picture size, preferring the dimensions in its format block and falling
 * back to the header's rectangle; the outputs are set only on success.
 */
#include "platform/avi/stream_record.h"

#include "platform/avi/byte_order.h"

namespace avi {

bool StreamRecord::FormatSize(std::uint32_t* width, std::uint32_t* height) const {
  // The height ends at byte 12, so a shorter block cannot be read.
  if (format.size() < 12) return false;
  std::int64_t w = static_cast<std::int32_t>(LoadU32(format.data() + 4));
  // Held in 64 bits so that negating -2147483648 below does not overflow.
  std::int64_t h = static_cast<std::int32_t>(LoadU32(format.data() + 8));
  if (h < 0) h = -h;  // top-down rows
  if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return false;
  *width = static_cast<std::uint32_t>(w);
  *height = static_cast<std::uint32_t>(h);
  return true;
}

bool StreamRecord::FrameSize(std::uint32_t* width, std::uint32_t* height) const {
  if (FormatSize(width, height)) return true;
  std::int64_t w = std::int64_t{info.rcFrame.right} - info.rcFrame.left;
  std::int64_t h = std::int64_t{info.rcFrame.bottom} - info.rcFrame.top;
  if (w > 0 && h > 0 && w <= UINT32_MAX && h <= UINT32_MAX) {
    *width = static_cast<std::uint32_t>(w);
    *height = static_cast<std::uint32_t>(h);
    return true;
  }
  return false;
}

}  // namespace avi
