#include "core/lang/text.h"

#include <gtest/gtest.h>

namespace mirel::lang {
namespace {

TEST(ToUtf16, DecodesAndReplacesMalformedBytes) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"na\xC3\xAFve", u"na\u00EFve"},
      {"\xF0\xA0\x80\x80x", u"\U00020000x"},              // past U+FFFF: two units
      {"a\xFFz", u"a\uFFFDz"},                            // a byte that never starts a sequence
      {"a\xC3z", u"a\uFFFDz"},                            // truncated sequence
      {"\xE2\x82", u"\uFFFD"},                            // truncated at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\xED\xA0\x80z", u"a\uFFFDz"},  // an encoded lone surrogate stays one unit
  };
  for (const auto& c : cases) EXPECT_EQ(toUtf16(c.in), c.out) << c.in;
}

TEST(ToUtf8, ReplacesLoneSurrogates) {
  EXPECT_EQ(toUtf8(u"na\u00EFve \U0001F600"), "na\xC3\xAFve \xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(toUtf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(ReplaceLoneSurrogates, KeepsPairsAndLength) {
  std::u16string s = u"x\U0001F600y";
  s.push_back(0xD83D);  // a high surrogate at the very end
  s.insert(s.begin(), static_cast<char16_t>(0xDE00));
  replaceLoneSurrogates(s);
  EXPECT_EQ(s, u"\uFFFDx\U0001F600y\uFFFD");
}

TEST(TrimJs, UsesJavaScriptWhiteSpace) {
  EXPECT_EQ(trimJs(u" \t\n\u00A0\u3000\uFEFFword\u2029\u202F "), u"word");
  EXPECT_EQ(trimJs(u"\u200Bword"), u"\u200Bword");  // zero width space is not white space
  EXPECT_EQ(trimJs(u"   "), u"");
  EXPECT_TRUE(containsJsWhiteSpace(u"look\u00A0up"));
  EXPECT_FALSE(containsJsWhiteSpace(u"look-up"));
}

TEST(ToLowerFull, IsLocaleIndependentAndFull) {
  EXPECT_EQ(toLowerFull(u"HOUSES"), u"houses");
  EXPECT_EQ(toLowerFull(u"\u00C9T\u00C9"), u"\u00E9t\u00E9");
  EXPECT_EQ(toLowerFull(u"I\u0130"), u"i\u0069\u0307");  // no Turkish dotless i
  EXPECT_EQ(toLowerFull(u"\u039F\u0394\u039F\u03A3"), u"\u03BF\u03B4\u03BF\u03C2");  // final sigma
  EXPECT_EQ(toLowerFull(u"\U00010400"), u"\U00010428");  // Deseret, past U+FFFF
}

}  // namespace
}  // namespace mirel::lang
