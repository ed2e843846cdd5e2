// One JSON object on one line, strict UTF-8 whatever the texts hold. A text that is not
// well-formed UTF-8 (a file name can be any bytes) is written with U+FFFD for each stray byte,
// and beside it KEY_bytes holds its exact bytes in base64: a reader takes KEY_bytes when it is
// there, and KEY otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

class JsonLine {
 public:
  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& Integer(std::string_view key, long value);
  // One decimal; null when not finite (a time left that is not known yet).
  JsonLine& Decimal(std::string_view key, double value);
  // A list of texts; KEY_bytes, when one of them is not UTF-8, lists every one's bytes in base64.
  JsonLine& TextList(std::string_view key, const std::vector<std::string>& values);
  // The object and its line end.
  std::string Line() const { return body_ + "}\n"; }

 private:
  void Key(std::string_view key);
  std::string body_ = "{";
};

// `text` as a JSON string, stray bytes replaced by U+FFFD, control characters (C0 and DEL) as
// \n, \r, \t or \u00XX.
std::string JsonString(std::string_view text);

}  // namespace cli
