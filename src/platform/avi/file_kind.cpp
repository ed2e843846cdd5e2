/*
 * Names a file's kind by comparing signature bytes at fixed places near its start, and tells which
 * of those names stand for video containers. Each signature test checks the length before it
 * touches the bytes, so a short or empty buffer ends in an empty string. The two public functions
 * are tied together by the exact wording of the names.
 */
#include "platform/avi/file_kind.h"

#include <cstring>
#include <string_view>

namespace avi {

namespace {

bool At(const std::uint8_t* head, std::size_t size, std::size_t offset, std::string_view bytes) {
  return size >= offset + bytes.size() && std::memcmp(head + offset, bytes.data(), bytes.size()) == 0;
}

// An ISO base media file (MP4 and its kin) by its major brand.
std::string IsoKind(const std::uint8_t* head, std::size_t size) {
  if (At(head, size, 8, "qt  ")) return "QuickTime (MOV)";
  // Only three letters are compared, so 3gp4 and 3gp5 both match whatever the fourth byte is.
  if (At(head, size, 8, "3gp") || At(head, size, 8, "3g2")) return "3GP";
  if (At(head, size, 8, "M4A ") || At(head, size, 8, "M4B ")) return "M4A audio";
  if (At(head, size, 8, "heic") || At(head, size, 8, "mif1") || At(head, size, 8, "avif")) return "a HEIF/AVIF picture";
  return "MP4";
}

}  // namespace

std::string FileKindOf(const std::uint8_t* head, std::size_t size) {
  if (At(head, size, 4, "ftyp")) return IsoKind(head, size);
  if (At(head, size, 4, "moov") || At(head, size, 4, "mdat") || At(head, size, 4, "wide") || At(head, size, 4, "free"))
    return "QuickTime (MOV)";
  if (At(head, size, 0, "\x1A\x45\xDF\xA3")) {
    // The EBML header names its document type near the start.
    const std::string_view text(reinterpret_cast<const char*>(head), size < 64 ? size : 64);
    // Without "webm" in those first 64 bytes, the file counts as plain Matroska.
    return text.find("webm") != std::string_view::npos ? "WebM" : "Matroska (MKV)";
  }
  if (At(head, size, 0, "RIFF")) {
    if (At(head, size, 8, "WAVE")) return "WAV audio";
    if (At(head, size, 8, "WEBP")) return "a WebP picture";
    if (At(head, size, 8, "AVIX")) return "an AVI file's continuation without its start";
    // Any other RIFF form, "AVI " included, gets no name.
    return "";
  }
  if (At(head, size, 0, "OggS")) return "Ogg";
  if (At(head, size, 0, "FLV")) return "FLV";
  if (At(head, size, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return "ASF/WMV";
  // The explicit length matters: taken from the literal alone, the view would stop at the first
  // zero byte, be empty and match every file.
  if (At(head, size, 0, std::string_view("\x00\x00\x01\xBA", 4))) return "MPEG-PS";
  if (At(head, size, 0, std::string_view("\x00\x00\x01\xB3", 4))) return "MPEG video";
  if (At(head, size, 0, "\x06\x0E\x2B\x34")) return "MXF";
  // Transport stream packets are 188 bytes long and start with 0x47. One such byte proves little,
  // so the next packet's start must match too, which takes at least 189 bytes.
  if (size > 188 && head[0] == 0x47 && head[188] == 0x47) return "MPEG-TS";
  // Here four extra bytes precede each packet, so the sync bytes lie 192 apart: 4 + 192 = 196.
  if (size > 196 && head[4] == 0x47 && head[196] == 0x47) return "MPEG-TS (M2TS)";
  if (At(head, size, 0, "\x89PNG")) return "a PNG picture";
  if (At(head, size, 0, "\xFF\xD8\xFF")) return "a JPEG picture";
  if (At(head, size, 0, "GIF8")) return "a GIF picture";
  // Without an ID3 tag, the eleven set bits of a frame sync decide: FF FB passes, as FB & E0 is
  // E0.
  if (At(head, size, 0, "ID3") || (size >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) return "MP3 audio";
  if (At(head, size, 0, "fLaC")) return "FLAC audio";
  if (At(head, size, 0, "%PDF")) return "a PDF document";
  if (At(head, size, 0, "PK\x03\x04")) return "a ZIP archive";
  return "";
}

bool IsVideoContainerKind(const std::string& kind) {
  // These must stay spelled exactly as FileKindOf returns them, or the comparison below fails.
  static const char* const kVideos[] = {"MP4",  "QuickTime (MOV)", "3GP",     "Matroska (MKV)", "WebM",
                                        "Ogg",  "FLV",             "ASF/WMV", "MPEG-PS",        "MPEG video",
                                        "MXF",  "MPEG-TS",         "MPEG-TS (M2TS)"};
  for (const char* video : kVideos)
    if (kind == video) return true;
  return false;
}

}  // namespace avi
