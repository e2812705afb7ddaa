#include "core/lang/vocab_key.h"

#include <gtest/gtest.h>

#include "core/lang/text.h"

namespace mirel::lang {
namespace {

TEST(VocabKey, Table) {
  struct Case {
    std::u16string surface;
    const char* lang;
    std::u16string key;
  };
  const Case cases[] = {
      {u"  Running, ", "en", u"running"},
      {u"\u201CDon't\u201D", "en", u"don't"},
      {u"(E-Mail)", "de", u"e-mail"},
      {u"\u00C9t\u00E9!", "fr", u"\u00E9t\u00E9"},  // diacritics stay
      {u"Cafe\u0301", "fr", u"cafe\u0301"},         // a trailing mark stays
      {u"...", "en", u""},
      {u"  ", "en", u""},
      {u"", "en", u""},
      {u"2024", "en", u"2024"},
      {u"\u00BD", "en", u"\u00BD"},  // a number (No)
      {u"NASA", "ja", u"NASA"},      // CJK keeps case
      {u"\u300C\u6771\u4EAC\u300D", "ja", u"\u6771\u4EAC"},
      {u"Seoul\uC5D0\uC11C", "ko-KR", u"Seoul\uC5D0\uC11C"},
      {u"ABC", "zh-TW", u"ABC"},
      {u"ABC", "", u"abc"},  // unknown language lowers
      {u"ABC", "xx", u"abc"},
      {u"\u0130stanbul", "tr", u"i\u0307stanbul"},   // not the Turkish mapping
      {u"\U0001F600word\U0001F600", "en", u"word"},  // symbols past U+FFFF
      {u"\U00020000\u5B57", "zh", u"\U00020000\u5B57"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vocabKey(c.surface, c.lang), c.key) << toUtf8(c.surface) << " " << c.lang;
  }
  EXPECT_EQ(keyCore(u" \u00AB\u00C9t\u00E9\u00BB "), u"\u00C9t\u00E9");
}

TEST(IsCountableSurface, NeedsALetter) {
  EXPECT_TRUE(isCountableSurface(u"a"));
  EXPECT_TRUE(isCountableSurface(u"3D"));
  EXPECT_TRUE(isCountableSurface(u"\u6F22"));
  EXPECT_TRUE(isCountableSurface(u"\U00020000"));
  EXPECT_FALSE(isCountableSurface(u"2024"));
  EXPECT_FALSE(isCountableSurface(u"3.50"));
  EXPECT_FALSE(isCountableSurface(u"\u00BD"));
  EXPECT_FALSE(isCountableSurface(u""));
  EXPECT_FALSE(isCountableSurface(u"\u0301"));  // a lone mark is no letter
}

}  // namespace
}  // namespace mirel::lang
