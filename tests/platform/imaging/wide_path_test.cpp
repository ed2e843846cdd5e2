#include <gtest/gtest.h>

#include "platform/imaging/wide_path.h"

namespace imaging {
namespace {

TEST(WidePath, Utf8BecomesUtf16) {
  const struct {
    const char* narrow;
    std::u16string wide;
  } cases[] = {
      {"/tmp/logo.png", u"/tmp/logo.png"},
      {"/tmp/\xC3\xA9t\xC3\xA9.png", u"/tmp/\u00E9t\u00E9.png"},        // two-byte
      {"/\xE6\x97\xA5\xE6\x9C\xAC/a.png", u"/\u65E5\u672C/a.png"},    // three-byte
      {"/\xF0\x9F\x98\x80.png", u"/\U0001F600.png"},                    // four-byte: a surrogate pair
      {"/\xF4\x8F\xBF\xBF", u"/\U0010FFFF"},                            // the last code point
      {"", u""},
  };
  for (const auto& c : cases) {
    std::u16string wide;
    ASSERT_TRUE(NarrowPathToWide(c.narrow, &wide)) << c.narrow;
    EXPECT_EQ(wide, c.wide) << c.narrow;
    std::string back;  // and back again, byte for byte
    ASSERT_TRUE(WidePathToNarrow(c.wide, &back)) << c.narrow;
    EXPECT_EQ(back, c.narrow);
  }
  // A surrogate without its partner names no character.
  for (std::u16string lone : {std::u16string(u"/a") + char16_t(0xD800), std::u16string(1, char16_t(0xDC00)) + u"/a",
                              std::u16string(1, char16_t(0xD83D)) + u"x"}) {
    std::string narrow = "untouched";
    EXPECT_FALSE(WidePathToNarrow(lone, &narrow));
    EXPECT_EQ(narrow, "untouched");
  }
}

TEST(WidePath, BytesThatAreNotUtf8AreRefused) {
  const char* bad[] = {
      "/tmp/\xE9t\xE9.png",   // Latin-1
      "/\x80",                // a stray continuation byte
      "/\xC0\xAF",            // overlong '/'
      "/\xE0\x80\xAF",        // overlong, three bytes
      "/\xF0\x80\x80\xAF",    // overlong, four bytes
      "/\xED\xA0\x80",        // a surrogate
      "/\xF4\x90\x80\x80",    // past U+10FFFF
      "/\xF8\x88\x80\x80\x80",
      "/\xE6\x97",            // cut off
      "/\xC3",
  };
  for (const char* b : bad) {
    std::u16string wide = u"untouched";
    EXPECT_FALSE(NarrowPathToWide(b, &wide)) << b;
    EXPECT_EQ(wide, u"untouched");
  }
}

}  // namespace
}  // namespace imaging
