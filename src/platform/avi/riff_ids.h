// The FourCCs, flags and limits of the RIFF/AVI layout, shared by the reader and the writer.
#pragma once

#include <cstdint>

#include "platform/avi/avi_types.h"

namespace avi::riff {

inline constexpr FourCC kRIFF = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr FourCC kLIST = MakeFourCC('L', 'I', 'S', 'T');
inline constexpr FourCC kJUNK = MakeFourCC('J', 'U', 'N', 'K');
inline constexpr FourCC kAVI = MakeFourCC('A', 'V', 'I', ' ');
inline constexpr FourCC kAVIX = MakeFourCC('A', 'V', 'I', 'X');
inline constexpr FourCC kHdrl = MakeFourCC('h', 'd', 'r', 'l');
inline constexpr FourCC kAvih = MakeFourCC('a', 'v', 'i', 'h');
inline constexpr FourCC kStrl = MakeFourCC('s', 't', 'r', 'l');
inline constexpr FourCC kStrh = MakeFourCC('s', 't', 'r', 'h');
inline constexpr FourCC kStrf = MakeFourCC('s', 't', 'r', 'f');
inline constexpr FourCC kStrn = MakeFourCC('s', 't', 'r', 'n');
inline constexpr FourCC kIndx = MakeFourCC('i', 'n', 'd', 'x');
inline constexpr FourCC kOdml = MakeFourCC('o', 'd', 'm', 'l');
inline constexpr FourCC kDmlh = MakeFourCC('d', 'm', 'l', 'h');
inline constexpr FourCC kMovi = MakeFourCC('m', 'o', 'v', 'i');
inline constexpr FourCC kRec = MakeFourCC('r', 'e', 'c', ' ');
inline constexpr FourCC kIdx1 = MakeFourCC('i', 'd', 'x', '1');

// idx1 flags besides AVIIF_KEYFRAME.
inline constexpr std::uint32_t AVIIF_LIST = 0x01;
inline constexpr std::uint32_t AVIIF_NOTIME = 0x100;  // a chunk that takes no time: a palette change

// strh flags.
inline constexpr std::uint32_t AVISF_VIDEO_PALCHANGES = 0x10000;  // the stream holds palette changes

// avih flags.
inline constexpr std::uint32_t AVIF_HASINDEX = 0x10;
inline constexpr std::uint32_t AVIF_ISINTERLEAVED = 0x100;

// OpenDML index types.
inline constexpr std::uint8_t AVI_INDEX_OF_INDEXES = 0x00;
inline constexpr std::uint8_t AVI_INDEX_OF_CHUNKS = 0x01;
// A standard index entry's size with this bit set is a chunk that is not a key frame.
inline constexpr std::uint32_t kIndexDeltaFrame = 0x80000000u;

// Fixed sizes of the records we write.
inline constexpr std::uint32_t kAvihSize = 56;
inline constexpr std::uint32_t kStrhSize = 56;
inline constexpr std::uint32_t kDmlhSize = 248;
inline constexpr std::uint32_t kIndexHeaderSize = 24;  // of indx and ix## payloads, before the entries
inline constexpr std::uint32_t kSuperIndexEntries = 256;
inline constexpr std::uint32_t kSuperIndexChunkSize = 8 + kIndexHeaderSize + 16 * kSuperIndexEntries;

// Chunk ids carry the stream number in two decimal digits.
inline constexpr int kMaxStreams = 100;

// Readers that predate OpenDML handle RIFFs of up to 1 GiB; a file grows in RIFFs of this size.
inline constexpr std::uint64_t kMaxRiffBytes = std::uint64_t{1} << 30;

constexpr bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr std::uint8_t CharOf(FourCC id, int i) { return static_cast<std::uint8_t>(id >> (8 * i)); }

// "00dc" for stream 0 with the two letters 'd', 'c'.
constexpr FourCC ChunkId(int stream, char a, char b) {
  return MakeFourCC(static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10), a, b);
}

// The stream number of a data chunk id ("01wb" → 1), or -1.
constexpr int StreamOfChunk(FourCC id) {
  if (!IsDigit(CharOf(id, 0)) || !IsDigit(CharOf(id, 1)) || !IsLetter(CharOf(id, 2)) ||
      !IsLetter(CharOf(id, 3)))
    return -1;
  return (CharOf(id, 0) - '0') * 10 + (CharOf(id, 1) - '0');
}

// Palette changes ("00pc") travel in a video stream's chunks but are not frames.
constexpr bool IsPaletteChange(FourCC id) { return CharOf(id, 2) == 'p' && CharOf(id, 3) == 'c'; }

// "ix00" (and "00ix", which some writers use) are OpenDML standard index chunks.
constexpr bool IsIndexChunk(FourCC id) {
  return (CharOf(id, 0) == 'i' && CharOf(id, 1) == 'x' && IsDigit(CharOf(id, 2)) && IsDigit(CharOf(id, 3))) ||
         (IsDigit(CharOf(id, 0)) && IsDigit(CharOf(id, 1)) && CharOf(id, 2) == 'i' && CharOf(id, 3) == 'x');
}

constexpr FourCC IndexChunkId(int stream) {
  return MakeFourCC('i', 'x', static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10));
}

// The data chunk id we write for a stream of this type.
constexpr FourCC DataChunkId(int stream, FourCC type) {
  if (type == streamtypeAUDIO) return ChunkId(stream, 'w', 'b');
  if (type == MakeFourCC('t', 'x', 't', 's')) return ChunkId(stream, 't', 'x');
  return ChunkId(stream, 'd', 'c');
}

constexpr std::uint64_t Padded(std::uint64_t size) { return size + (size & 1); }

}  // namespace avi::riff
