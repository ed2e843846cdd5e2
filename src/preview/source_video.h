// The source video record: the video every mix is made from, an AVI file (read by the AVI
// services, as its steps describe) or one of another container (read through FFmpeg's). Open
// main AVI fills it on the user-interface thread; the preview paints from it; the mix reads its
// path and opens the file itself. Nothing of the file stays open after a load but the frame
// decoder, whose memory holds an AVI's first frame (another container's first frame is held by
// the record itself).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/gdi/bitmap_info.h"

namespace avi {
class StreamHandle;
}
namespace codec {
class FrameDecoder;
}
namespace gdi {
class DeviceContext;
}

class SourceVideo {
 public:
  // Bytes of `path`, its NUL included: the file chooser returns at most 259 bytes.
  static constexpr std::size_t kPathBytes = 260;
  // The widest and tallest frame a source may have, in pixels.
  static constexpr std::uint32_t kMaxSide = 16384;

  std::int32_t width = 0;   // frame size from the file's information record; 0 when empty
  std::int32_t height = 0;
  std::unique_ptr<codec::FrameDecoder> frameDecoder;  // the decoder that produced firstFrame
  std::array<char, kPathBytes> path{};                // the file's path as chosen; "" when empty
  std::uint8_t isLoaded = 0;                          // 1 only when the first frame was decoded and copied
  const gdi::BitmapInfoHeader* firstFrame = nullptr;  // owned by frameDecoder (or firstFrameOfOther); meaningful while isLoaded
  // Another container's first frame, as a packed DIB (24 bits, bottom-up): firstFrame points here.
  std::unique_ptr<std::uint8_t[]> firstFrameOfOther;
  // The first frame as blue-green-red bytes, top row first, width × 3 bytes a row with nothing
  // between rows; or null.
  std::unique_ptr<std::uint8_t[]> frameCopy;

  // The process-wide record.
  static SourceVideo& Instance();

  SourceVideo();
  ~SourceVideo();
  SourceVideo(const SourceVideo&) = delete;
  SourceVideo& operator=(const SourceVideo&) = delete;

  // Opens the video at `path` (at most 259 bytes), records its frame size and path, and decodes
  // its first frame. A file that begins as an AVI file does is read by the AVI services; any
  // other by FFmpeg's, its first frame as a player shows it (rotated upright). Every failure is
  // reported to the user here, in the texts of the AVI steps; a file that does not open, or
  // whose frame size is over kMaxSide either way, leaves the record as it was.
  void Load(const char* path);

  // A step of Load: decodes the stream's first frame and copies it into frameCopy.
  void ReadFirstFrame(const avi::StreamHandle& stream);

 private:
  // Load for a video of another container than AVI.
  void LoadOther(const char* path);

 public:

  // Back to empty: frees the copy, closes the decoder, size 0 × 0, empty path, not loaded.
  void Reset();

  // Draws the first frame one to one at the context's top-left corner; nothing when the
  // context is null or no frame is loaded.
  void PaintFirstFrame(gdi::DeviceContext* dc) const;
};
