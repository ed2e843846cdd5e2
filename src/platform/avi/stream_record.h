// Everything the file holds about one stream: its header, format, other header chunks, and
// where its chunks are.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/avi_types.h"
#include "platform/avi/palette_changes.h"
#include "platform/avi/sample_index.h"

namespace avi {

// An entry of a stream's OpenDML super index: one standard index chunk ("ix00").
struct SuperIndexEntry {
  std::uint64_t offset = 0;  // of the index chunk's header
  std::uint32_t size = 0;    // of the whole chunk, header included
  std::uint32_t duration = 0;  // samples it indexes
};

struct StreamRecord {
  StreamInfo info;  // as in the file's strh and strn (dwLength, dwSuggestedBufferSize as stored)
  std::vector<std::uint8_t> format;
  std::vector<std::uint8_t> extraChunks;  // strd, vprp, ...: kept verbatim when the header is rewritten
  SampleIndex index;
  PaletteChanges paletteChanges;  // "00pc" chunks between the frames, in file order
  std::vector<SuperIndexEntry> superIndex;
  FourCC chunkId = 0;  // the id its data chunks carry ("00dc"), for the indexes we write
  bool formatSet = false;

  bool IsVideo() const { return info.fccType == streamtypeVIDEO; }
  // Video counts frames whatever its dwSampleSize says; other streams count dwSampleSize bytes,
  // or chunks when it is 0.
  std::uint32_t BytesPerSample() const { return IsVideo() ? 0 : info.dwSampleSize; }
  void ResetIndex() { index = SampleIndex(BytesPerSample()); }

  // A video stream's frame size: from its BITMAPINFOHEADER, else from its frame rectangle.
  // false when neither gives one.
  bool FrameSize(std::uint32_t* width, std::uint32_t* height) const;
  // The size the stream's format (its BITMAPINFOHEADER) gives its pictures; false without one.
  bool FormatSize(std::uint32_t* width, std::uint32_t* height) const;
};

}  // namespace avi
