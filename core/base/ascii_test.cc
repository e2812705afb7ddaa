#include "core/base/ascii.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(Ascii, ChangesCaseOfAsciiLettersOnly) {
  // "É" in UTF-8 (C3 89) and the bytes next to the letter ranges stay.
  EXPECT_EQ(asciiLower("Content-Type @[\xC3\x89]"), "content-type @[\xC3\x89]");
  EXPECT_EQ(asciiUpper("utf-8 `{\xC3\xA9}"), "UTF-8 `{\xC3\xA9}");
  EXPECT_EQ(asciiLower('Z'), 'z');
  EXPECT_EQ(asciiUpper('a'), 'A');
  EXPECT_EQ(asciiLower('\xC3'), '\xC3');
}

TEST(Ascii, TrimsTheGivenWhitespaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view whitespace;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {" \t\v\f\r\n a b \r\n", kAsciiWhitespace, "a b"},
      {"   ", kAsciiWhitespace, ""},
      {"", kAsciiWhitespace, ""},
      {"x", kAsciiWhitespace, "x"},
      {"\t gzip \r", kHttpWhitespace, "gzip \r"},
      {"\xC2\xA0no-break\xC2\xA0", kAsciiWhitespace, "\xC2\xA0no-break\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimAscii(c.text, c.whitespace), c.trimmed) << "'" << c.text << "'";
  }
}

TEST(Ascii, KnowsEachWhitespaceSet) {
  EXPECT_TRUE(isAsciiWhitespace('\v'));
  EXPECT_FALSE(isAsciiWhitespace('\v', kHtmlWhitespace));
  EXPECT_TRUE(isAsciiWhitespace('\f', kHtmlWhitespace));
  EXPECT_FALSE(isAsciiWhitespace('\n', kHttpWhitespace));
  EXPECT_FALSE(isAsciiWhitespace('\0'));
  EXPECT_FALSE(isAsciiWhitespace('\xA0'));  // a UTF-8 continuation byte, never white space here
}

TEST(Ascii, ComparesIgnoringAsciiCase) {
  EXPECT_TRUE(equalsIgnoreCase("Transfer-Encoding", "transfer-ENCODING"));
  EXPECT_TRUE(equalsIgnoreCase("", ""));
  EXPECT_FALSE(equalsIgnoreCase("chunked", "chunke"));
  EXPECT_FALSE(equalsIgnoreCase("@", "`"));                // one below 'A' and one below 'a'
  EXPECT_FALSE(equalsIgnoreCase("\xC3\x89", "\xC3\xA9"));  // É and é are not ASCII
  EXPECT_TRUE(startsWithIgnoreCase("Bearer abc", "bearer "));
  EXPECT_FALSE(startsWithIgnoreCase("Bear", "bearer"));
}

}  // namespace
}  // namespace mirel
