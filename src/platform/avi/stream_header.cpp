/*
 * Converts the file's fixed-layout header records to and from the structs the rest of the library
 * uses. The decoders first copy their input into a zeroed 56-byte array and then load fields at
 * fixed offsets, so the same code takes cut-off and overlong records. The encoders append the
 * fields to a ByteBuilder in that same order, so a decoder and its encoder have to change
 * together. FourCCText stands apart from this and makes codes printable for messages.
 */
#include "platform/avi/stream_header.h"

#include <algorithm>
#include <cstring>

namespace avi {
namespace {

// Reads from a zero-filled copy, so that short records need no checks field by field.
template <std::size_t N>
void CopyPadded(const std::uint8_t* data, std::size_t size, std::uint8_t (&out)[N]) {
  // Clearing comes first, so whatever the copy does not reach stays 0: a 48-byte strh, for
  // example, reads with an empty rcFrame. Bytes past N are ignored.
  std::memset(out, 0, N);
  if (data != nullptr) std::memcpy(out, data, std::min(size, N));
}

// Limits a value to 16 bits instead of letting it wrap: 40000 becomes 32767, where a plain cast
// would give -25536.
std::int16_t ClampToShort(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

MainHeader DecodeMainHeader(const std::uint8_t* data, std::size_t size) {
  std::uint8_t b[56];
  CopyPadded(data, size, b);
  MainHeader h;
  // The position in this table is the position in the record: entry i is loaded from byte 4 * i,
  // so width (entry 8) comes from byte 32. EncodeMainHeader lists the fields in the same order.
  std::uint32_t* fields[] = {&h.microSecPerFrame, &h.maxBytesPerSec, &h.paddingGranularity, &h.flags,
                             &h.totalFrames,      &h.initialFrames,  &h.streams,            &h.suggestedBufferSize,
                             &h.width,            &h.height,         &h.reserved[0],        &h.reserved[1],
                             &h.reserved[2],      &h.reserved[3]};
  for (std::size_t i = 0; i < 14; ++i) *fields[i] = LoadU32(b + 4 * i);
  return h;
}

void EncodeMainHeader(const MainHeader& h, ByteBuilder* out) {
  for (std::uint32_t v : {h.microSecPerFrame, h.maxBytesPerSec, h.paddingGranularity, h.flags, h.totalFrames,
                          h.initialFrames, h.streams, h.suggestedBufferSize, h.width, h.height, h.reserved[0],
                          h.reserved[1], h.reserved[2], h.reserved[3]})
    out->U32(v);
}

// Fields of info that the record does not hold keep the values they had.
void DecodeStreamHeader(const std::uint8_t* data, std::size_t size, StreamInfo* info) {
  std::uint8_t b[56];
  CopyPadded(data, size, b);
  info->fccType = LoadU32(b);
  info->fccHandler = LoadU32(b + 4);
  info->dwFlags = LoadU32(b + 8);
  info->wPriority = LoadU16(b + 12);
  info->wLanguage = LoadU16(b + 14);
  info->dwInitialFrames = LoadU32(b + 16);
  info->dwScale = LoadU32(b + 20);
  info->dwRate = LoadU32(b + 24);
  info->dwStart = LoadU32(b + 28);
  info->dwLength = LoadU32(b + 32);
  info->dwSuggestedBufferSize = LoadU32(b + 36);
  info->dwQuality = LoadU32(b + 40);
  info->dwSampleSize = LoadU32(b + 44);
  // The rectangle is stored as signed 16-bit values, and the cast restores the sign before
  // widening: 0xFFFF becomes -1, not 65535.
  info->rcFrame.left = static_cast<std::int16_t>(LoadU16(b + 48));
  info->rcFrame.top = static_cast<std::int16_t>(LoadU16(b + 50));
  info->rcFrame.right = static_cast<std::int16_t>(LoadU16(b + 52));
  info->rcFrame.bottom = static_cast<std::int16_t>(LoadU16(b + 54));
}

void EncodeStreamHeader(const StreamInfo& info, ByteBuilder* out) {
  out->U32(info.fccType);
  out->U32(info.fccHandler);
  out->U32(info.dwFlags);
  out->U16(info.wPriority);
  out->U16(info.wLanguage);
  out->U32(info.dwInitialFrames);
  out->U32(info.dwScale);
  out->U32(info.dwRate);
  out->U32(info.dwStart);
  out->U32(info.dwLength);
  out->U32(info.dwSuggestedBufferSize);
  out->U32(info.dwQuality);
  out->U32(info.dwSampleSize);
  for (std::int32_t v : {info.rcFrame.left, info.rcFrame.top, info.rcFrame.right, info.rcFrame.bottom})
    out->U16(static_cast<std::uint16_t>(ClampToShort(v)));
}

void DecodeStreamName(const std::uint8_t* data, std::size_t size, StreamInfo* info) {
  // Clearing the whole array supplies the terminator, since the loop below stops one byte short of
  // its end.
  std::memset(info->szName, 0, sizeof info->szName);
  std::size_t n = 0;
  while (n < size && n + 1 < sizeof info->szName && data[n] != 0) ++n;
  std::memcpy(info->szName, data, n);
}

// Takes the lowest byte as the first character. Bytes outside printable ASCII become hex escapes,
// so the value 1 gives '\x01\x00\x00\x00'.
std::string FourCCText(FourCC fourcc) {
  std::string text = "'";
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(fourcc >> (8 * i));
    // The quote and the backslash are escaped too, so that they cannot be mistaken for the closing
    // quote or the start of an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      text += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text + "'";
}

}  // namespace avi
