#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace mirel {
namespace {

TEST(Utf8, AcceptsWellFormedTextAndRefusesEveryIllFormedKind) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},              // é
      {"\xE2\x82\xAC", true},          // €
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xED\x9F\xBF", true},          // U+D7FF, just below the surrogates
      {std::string("a\0b", 3), true},  // NUL is a character
      {"\x80", false},                 // continuation byte alone
      {"\xC3", false},                 // cut short at the end
      {"\xE2\x82", false},
      {"\xC3(", false},             // cut short by an ASCII byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/" in three bytes
      {"\xF0\x80\x80\xAF", false},  // overlong "/" in four bytes
      {"\xED\xA0\x80", false},      // U+D800
      {"\xED\xBF\xBF", false},      // U+DFFF
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace mirel
