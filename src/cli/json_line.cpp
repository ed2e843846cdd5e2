/*
 * Builds a JSON object by appending to one string that starts as an open brace and is closed only
 * in the copy Line returns. Every key and text passes through JsonString, which does the escaping.
 */
#include "cli/json_line.h"

#include <cmath>
#include <cstdio>

#include "cli/text_forms.h"

namespace cli {

std::string JsonString(std::string_view text) {
  const std::string valid = ReplaceInvalidUtf8(text);
  std::string s = "\"";
  // Unsigned, so that bytes of multi-byte characters stay above 0x20 and are copied unchanged.
  for (unsigned char c : valid) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20) {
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

JsonLine& JsonLine::Integer(std::string_view key, long value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Decimal(std::string_view key, double value) {
  Key(key);
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) {
    body_ += "null";
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    body_ += text;
  }
  return *this;
}

JsonLine& JsonLine::TextList(std::string_view key, const std::vector<std::string>& values) {
  // Writes the array with each value passed through `form`, so the plain and base64 lists have the
  // same length and order.
  auto list = [&](auto form) {
    body_ += '[';
    for (size_t i = 0; i < values.size(); ++i) body_ += (i ? "," : "") + JsonString(form(values[i]));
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
