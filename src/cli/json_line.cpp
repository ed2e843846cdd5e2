#include "cli/json_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "cli/text_forms.h"

namespace cli {

std::string JsonString(std::string_view text) {
  const std::string valid = ReplaceInvalidUtf8(text);
  std::string s = "\"";
  for (unsigned char c : valid) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        // DEL too: JSON would take it as it is, but a terminal that shows the line would not.
        if (c < 0x20 || c == 0x7f) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          s += u;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

void JsonLine::Key(std::string_view key) {
  // A size above 1 means a member already follows the brace, so a comma is due.
  if (body_.size() > 1) body_ += ',';
  body_ += JsonString(key);
  body_ += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  body_ += JsonString(value);
  if (!IsUtf8(value)) {
    Key(std::string(key) + "_bytes");
    body_ += JsonString(Base64(value));
  }
  return *this;
}

// Numbers are written by std::to_chars, which no locale changes: JSON's decimal point is a
// point in every language (the C library's would be a comma in German).
JsonLine& JsonLine::Integer(std::string_view key, long value) {
  Key(key);
  char text[24];
  body_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  return *this;
}

JsonLine& JsonLine::Decimal(std::string_view key, double value) {
  Key(key);
  if (!std::isfinite(value)) {
    body_ += "null";
  } else {
    char text[400];  // room for the longest double in fixed form
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (written.ec == std::errc()) body_.append(text, written.ptr);
    else body_ += "null";
  }
  return *this;
}

JsonLine& JsonLine::TextList(std::string_view key, const std::vector<std::string>& values) {
  auto list = [&](auto form) {
    body_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) body_ += ',';
      body_ += JsonString(form(values[i]));
    }
    body_ += ']';
  };
  Key(key);
  list([](const std::string& v) { return v; });
  bool allUtf8 = true;
  for (const auto& v : values) allUtf8 = allUtf8 && IsUtf8(v);
  if (!allUtf8) {
    Key(std::string(key) + "_bytes");
    list([](const std::string& v) { return Base64(v); });
  }
  return *this;
}

}  // namespace cli
