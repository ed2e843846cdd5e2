/*
 * Extracts format facts from the first bytes of an image file and, separately, follows a JPEG to
 * its end marker. ReadImageFileFacts picks the format by signature and hands BMP and GIF headers
 * to their own parsers, which read through Bytes and leave at their defaults the facts they do not
 * reach; a JPEG gets only its kind. JpegEndScanner is a byte-driven state machine whose whole
 * position lives in its members, so its input may be cut anywhere, but the pieces must come in
 * file order from the first byte.
 */
#include "platform/imaging/image_file_facts.h"

#include <algorithm>
#include <limits>

namespace imaging {

namespace {

// A bounds-checked little-endian reader over the header bytes.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Compares by subtraction because at + n could wrap; the first test keeps size_ - at from
  // wrapping.
  bool Has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
  // Reads past the end give 0, which looks the same as a stored 0, so callers use Has where the
  // difference matters.
  std::uint8_t U8(std::size_t at) const { return Has(at, 1) ? data_[at] : 0; }
  std::uint16_t U16(std::size_t at) const {
    return Has(at, 2) ? static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8) : 0;
  }
  std::uint32_t U32(std::size_t at) const {
    // Each byte is widened before its shift: as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    return Has(at, 4) ? static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
                            static_cast<std::uint32_t>(data_[at + 2]) << 16 |
                            static_cast<std::uint32_t>(data_[at + 3]) << 24
                      : 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Offsets count from the start of the file; the info header begins at byte 14, after the file
// header, so its size field is read there.
void ReadBmp(const Bytes& b, ImageFileFacts* f) {
  const std::uint32_t headerSize = b.U32(14);
  if (headerSize == 12) {  // the old core header: 16-bit sizes, no compression
    if (!b.Has(14, 12)) return;
    f->kind = ImageFileFacts::Kind::Bmp;
    f->width = b.U16(18);
    f->height = b.U16(20);
    f->bitCount = b.U16(24);
    return;
  }
  if (headerSize < 40 || !b.Has(14, 40)) return;
  f->kind = ImageFileFacts::Kind::Bmp;
  f->width = static_cast<std::int32_t>(b.U32(18));
  const std::int32_t height = static_cast<std::int32_t>(b.U32(22));
  // A negative height marks rows stored top-down, and only its size is kept. INT32_MIN has no
  // positive counterpart in 32 bits, so it becomes 0.
  f->height = height == INT32_MIN ? 0 : (height < 0 ? -height : height);
  f->bitCount = b.U16(28);
  f->compression = b.U32(30);
  const bool uncompressed = f->compression == 0 || f->compression == kBiBitfields || f->compression == kBiAlphaBitfields;
  const int bits = f->bitCount;
  if (uncompressed && f->width > 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
    // Rows are padded to whole 4-byte units: 10 pixels of 24 bits need 30 bytes, and (240 + 31) /
    // 32 * 4 gives 32.
    const std::int64_t stride = ((static_cast<std::int64_t>(f->width) * bits + 31) / 32) * 4;
    const std::int64_t offset = b.U32(10);
    // A claim past what 64 bits hold is past the end of any file: it stays the largest end.
    const bool overflows = f->height > 0 && stride > (std::numeric_limits<std::int64_t>::max() - offset) / f->height;
    // With a stride of 32, 20 rows and an offset of 54, the pixels end at 694. A height of 0 skips
    // the division in the overflow test and leaves the end at the offset.
    f->pixelDataEnd = overflows ? std::numeric_limits<std::int64_t>::max() : offset + stride * f->height;
  }
  if (f->compression == kBiBitfields || f->compression == kBiAlphaBitfields) {
    // The masks follow a 40-byte header, or sit inside a longer one, at the same offsets.
    if (!b.Has(54, 12)) return;
    f->redMask = b.U32(54);
    f->greenMask = b.U32(58);
    f->blueMask = b.U32(62);
    // After a 40-byte header with plain bitfields only three masks follow, so the bytes at 66
    // belong to something else and must not be read as an alpha mask.
    if ((headerSize >= 56 || f->compression == kBiAlphaBitfields) && b.Has(66, 4)) f->alphaMask = b.U32(66);
  } else if (headerSize >= 56 && b.Has(66, 4)) {
    f->alphaMask = b.U32(66);
  }
}

// All or nothing: a table that runs past the data comes back empty, never partly filled. File
// bytes FF 80 00 (red, green, blue) become 0xFFFF8000.
std::vector<ARGB> ReadColorTable(const Bytes& b, std::size_t at, int entries) {
  std::vector<ARGB> colors;
  if (!b.Has(at, static_cast<std::size_t>(entries) * 3)) return colors;
  colors.reserve(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    std::size_t p = at + static_cast<std::size_t>(i) * 3;
    colors.push_back(0xFF000000u | static_cast<ARGB>(b.U8(p)) << 16 | static_cast<ARGB>(b.U8(p + 1)) << 8 |
                     b.U8(p + 2));
  }
  return colors;
}

void ReadGif(const Bytes& b, std::size_t size, ImageFileFacts* f) {
  if (!b.Has(0, 13)) return;
  f->kind = ImageFileFacts::Kind::Gif;
  f->width = b.U16(6);
  f->height = b.U16(8);
  const std::uint8_t screen = b.U8(10);
  std::size_t at = 13;
  std::vector<ARGB> global;
  if (screen & 0x80) {
    // The low three bits give the table size as a power of two: 0 means 2 entries, 7 means 256.
    const int entries = 2 << (screen & 7);
    global = ReadColorTable(b, at, entries);
    // Advances even when the table could not be read; the position is then past the data and the
    // walk below ends at once.
    at += static_cast<std::size_t>(entries) * 3;
  }
  // Walk the blocks up to the first image: a graphic control block before it names its
  // transparent index; the image may bring a colour table of its own.
  int transparent = -1;
  while (at < size) {
    const std::uint8_t introducer = b.U8(at);
    if (introducer == 0x21) {  // extension: label, then sub-blocks up to an empty one
      if (!b.Has(at, 2)) return;
      const std::uint8_t label = b.U8(at + 1);
      at += 2;
      // Here `at` is on the block's length byte, so the flags are at +1 and the transparent index
      // at +4. `at` is not moved, because the loop below steps over this same sub-block.
      if (label == 0xF9 && b.U8(at) == 4 && b.Has(at, 5)) {
        const std::uint8_t flags = b.U8(at + 1);
        // A later control block replaces what an earlier one said, also when it names no
        // transparent index.
        transparent = (flags & 1) ? b.U8(at + 4) : -1;
      }
      while (at < size) {
        const std::uint8_t n = b.U8(at);
        // Steps over the length byte and its data: a length of 4 moves 5 bytes on, to the next
        // length. The empty block is stepped over too, leaving `at` on the next introducer.
        at += 1 + static_cast<std::size_t>(n);
        if (n == 0) break;
      }
    } else if (introducer == 0x2C) {  // the first image
      if (!b.Has(at, 10)) return;
      const std::uint8_t flags = b.U8(at + 9);
      if (flags & 0x80) {
        // A table of the image's own that is cut off leaves the colours empty; the global table
        // does not stand in for it.
        f->colors = ReadColorTable(b, at + 10, 2 << (flags & 7));
      } else {
        f->colors = std::move(global);
      }
      // An index outside the table is dropped: 200 with 16 entries leaves transparentIndex at -1.
      if (!f->colors.empty() && transparent >= 0 && static_cast<std::size_t>(transparent) < f->colors.size())
        f->transparentIndex = transparent;
      return;
    } else {
      return;  // trailer or garbage: no image
    }
  }
}

}  // namespace

ImageFileFacts ReadImageFileFacts(const std::uint8_t* data, std::size_t size) {
  ImageFileFacts facts;
  if (!data) return facts;
  const Bytes b(data, size);
  // Has must come first in each test, since data is indexed directly here and not through the
  // checked readers.
  if (b.Has(0, 3) && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    facts.kind = ImageFileFacts::Kind::Jpeg;
  } else if (b.Has(0, 2) && data[0] == 'B' && data[1] == 'M') {
    ReadBmp(b, &facts);
  } else if (b.Has(0, 6) && data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8' &&
             (data[4] == '7' || data[4] == '9') && data[5] == 'a') {
    ReadGif(b, size, &facts);
  }
  return facts;
}

void JpegEndScanner::OnMarker(std::uint8_t code) {
  // Reached for a marker outside segment contents, even if no scan has come before it, so Done
  // tells that the end marker was found, not that the picture data is sound.
  if (code == 0xD9) {
    state_ = State::Done;
  } else if (code == 0xFF) {
    state_ = State::Marker;  // fill byte: the code follows
  } else if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
    // These markers carry no length field. Reading one as a segment would skip real data, so
    // scanning resumes where it was: in the scan, or at the next marker.
    state_ = scanFollows_ ? State::Entropy : State::Marker;  // stand-alone markers
  } else if (code == 0xD8 || code == 0x00) {
    state_ = State::Broken;
  } else {
    // Remembered across the segment's length and contents, because only after a start of scan does
    // entropy-coded data follow instead of another marker.
    scanFollows_ = code == 0xDA;
    state_ = State::Length1;
  }
}

void JpegEndScanner::Feed(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = data[i];
    switch (state_) {
      case State::Start: state_ = c == 0xFF ? State::StartMarker : State::Broken; break;
      case State::StartMarker: state_ = c == 0xD8 ? State::Marker : State::Broken; break;
      case State::Marker:
        if (c != 0xFF) {
          state_ = State::Broken;
          break;
        }
        // The state is shared with 0xFF inside a scan; clearing scanFollows_ is what stops 0x00 or
        // a restart code here from being taken as scan data.
        state_ = State::EntropyMarker;
        scanFollows_ = false;
        break;
      case State::EntropyMarker:
        // After 0xFF inside a scan: 0x00 is a stuffed byte and restart markers continue the
        // scan; anything else is a marker that ends it.
        if (scanFollows_ && (c == 0x00 || (c >= 0xD0 && c <= 0xD7))) {
          state_ = State::Entropy;
        } else if (c == 0xFF) {
          // more fill bytes
        } else {
          OnMarker(c);
        }
        break;
      case State::Length1: length_ = static_cast<std::uint32_t>(c) << 8; state_ = State::Length2; break;
      case State::Length2:
        length_ |= c;
        // The length counts its own two bytes, so less than 2 is malformed and 2 means no
        // contents. Bytes 00 10 give 16, hence 14 to skip.
        if (length_ < 2) {
          state_ = State::Broken;
        } else {
          skip_ = length_ - 2;
          state_ = skip_ ? State::Skip : (scanFollows_ ? State::Entropy : State::Marker);
        }
        break;
      case State::Skip: {
        const std::size_t n = std::min<std::size_t>(skip_, size - i);
        skip_ -= static_cast<std::uint32_t>(n);
        // The loop's own ++i accounts for the last byte. n is at least 1, as this state is entered
        // only with skip_ above 0. With 14 to skip and 5 bytes left in the piece, skip_ drops to 9
        // and the next Feed carries on.
        i += n - 1;
        if (skip_ == 0) state_ = scanFollows_ ? State::Entropy : State::Marker;
        break;
      }
      case State::Entropy:
        // scanFollows_ is still true here, so a stuffed 0x00 or a restart marker leads back to
        // this state.
        if (c == 0xFF) state_ = State::EntropyMarker;
        break;
      case State::Done:
      // Both states are final: the rest of this piece and all later ones are ignored, including
      // bytes after the end marker.
      case State::Broken: return;
    }
  }
}

}  // namespace imaging
