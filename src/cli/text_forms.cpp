/*
 * Walks text one UTF-8 sequence at a time to check it, repair it or write it with escapes, and
 * encodes bytes as base64. The walkers share SequenceAt, whose 0 marks a stray byte: they either
 * stop there or handle that one byte and go on with the next. QuoteName and OneLine return the
 * text unchanged when NeedsEscapes finds nothing.
 */
#include "cli/text_forms.h"

#include <algorithm>
#include <cstdint>

namespace cli {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], and its code point; 0 when the bytes
// there are not one (RFC 3629: shortest form only, no surrogates, at most U+10FFFF).
size_t SequenceAt(std::string_view text, size_t i, char32_t* codePoint) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0, lowest = 0;
  // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so none of
  // them is a lead.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F, lowest = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F, lowest = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07, lowest = 0x10000;
  else return 0;
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes must reach, so it is refused here.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void AppendHexEscape(std::string* out, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  *out += "\\x";
  *out += digits[byte >> 4];
  *out += digits[byte & 0xF];
}

// Appends `text` with control characters and stray bytes escaped as C does; when quoting for
// $'...', the backslash and the single quote are escaped too.
void AppendEscaped(std::string* out, std::string_view text, bool quoting) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = SequenceAt(text, i, &c);
    if (length == 0) {
      AppendHexEscape(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (c == '\n') *out += "\\n";
    else if (c == '\t') *out += "\\t";
    else if (c == '\r') *out += "\\r";
    else if (IsControl(c)) {
      // Escapes work on bytes, not code points: U+0085 is C2 85 and becomes \xc2\x85.
      for (size_t k = 0; k < length; ++k) AppendHexEscape(out, static_cast<unsigned char>(text[i + k]));
    } else if (quoting && (c == '\\' || c == '\'')) {
      *out += '\\';
      *out += static_cast<char>(c);
    } else {
      out->append(text.substr(i, length));
    }
    i += length;
  }
}

bool NeedsEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = SequenceAt(text, i, &c);
    if (length == 0 || IsControl(c)) return true;
    i += length;
  }
  return false;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = SequenceAt(text, i, &c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = SequenceAt(text, i, &c);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moving on by one byte keeps what follows: E2 82 and then "A" gives two U+FFFD and the "A".
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // n bytes fill n + 1 digits, and "=" fills the rest: "M" alone gives "TQ==".
    for (size_t k = 0; k < 4; ++k) out += k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::string QuoteName(std::string_view name) {
  // A plain name beginning with $' would read as an already quoted one, so $'a becomes $'$\'a'.
  if (!NeedsEscapes(name) && name.substr(0, 2) != "$'") return std::string(name);
  std::string out = "$'";
  AppendEscaped(&out, name, true);
  return out + "'";
}

std::string OneLine(std::string_view text) {
  if (!NeedsEscapes(text)) return std::string(text);
  std::string out;
  // Backslashes stay single here, so a newline and a typed \n look alike: the result is for
  // reading, not for turning back.
  AppendEscaped(&out, text, false);
  return out;
}

}  // namespace cli
