/*
 * Converts paths between UTF-8 and UTF-16 one code point at a time, refusing malformed input
 * instead of replacing it. Both directions build the result in a local string and move it to the
 * caller's only at the end, so a failed call leaves the output as it was. A null output pointer
 * also gives false.
 */
#include "platform/imaging/wide_path.h"

namespace imaging {

bool NarrowPathToWide(std::string_view narrow, std::u16string* wide) {
  if (!wide) return false;
  std::u16string out;
  // No UTF-8 sequence yields more UTF-16 units than it has bytes, so this reservation is enough.
  out.reserve(narrow.size());
  for (std::size_t i = 0; i < narrow.size();) {
    const unsigned char lead = static_cast<unsigned char>(narrow[i]);
    char32_t c;
    std::size_t length;
    if (lead < 0x80) {
      c = lead;
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // The lead byte gives its low bits and the loop below appends six from each further byte: C3
      // A9 becomes 3 << 6 | 0x29 = U+00E9.
      c = lead & 0x1F;
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      c = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      c = lead & 0x07;
      length = 4;
    } else {
      return false;  // continuation byte, overlong two-byte lead (C0, C1) or beyond U+10FFFF
    }
    // Must come before the continuation bytes are read, as they may lie past the end. Comparing
    // with the remainder avoids an addition that could overflow.
    if (length > narrow.size() - i) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(narrow[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    // Overlong three- and four-byte forms, surrogates and values past the last code point.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      // Example: U+1F600 less 0x10000 is 0xF600, whose upper ten bits give D83D and lower ten
      // DE00.
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  *wide = std::move(out);
  return true;
}

bool WidePathToNarrow(std::u16string_view wide, std::string* narrow) {
  if (!narrow) return false;
  std::string out;
  // Only a lower bound, since one unit may need up to three bytes; the string grows when needed.
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;  // a low surrogate without its high one
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
      // Undoes the split above, D83D DE00 giving U+1F600 again. The increment consumes the low
      // surrogate, so the loop does not meet it as an unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  *narrow = std::move(out);
  return true;
}

}  // namespace imaging
