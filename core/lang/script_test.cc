/*
 * Pins detectScript's choices on short texts, including tie-breaking by first appearance, the
 * strict CJK threshold and the two katakana marks it ignores, then checks the sample limit and
 * dirOf.
 */
#include "core/lang/script.h"

#include <gtest/gtest.h>

#include "core/lang/text.h"

namespace mirel::lang {
namespace {

TEST(DetectScript, Table) {
  struct Case {
    std::u16string text;
    ScriptGuess guess;
  };
  // Punctuation, digits, a dash and an emoji classify as no script, so those texts get the default
  // latin/ltr guess.
  const Case cases[] = {
      {u"", {"latin", "", "ltr"}},
      {u"... !? 123 \u2014 \U0001F600", {"latin", "", "ltr"}},
      {u"Hello", {"latin", "", "ltr"}},
      {u"\u041F\u0440\u0438\u0432\u0435\u0442", {"cyrillic", "ru", "ltr"}},
      {u"\u039A\u03B1\u03BB\u03B7", {"greek", "el", "ltr"}},
      {u"\u05E9\u05DC\u05D5\u05DD", {"hebrew", "he", "rtl"}},
      {u"\u0645\u0631\u062D\u0628\u0627", {"arabic", "ar", "rtl"}},
      {u"\u0928\u092E\u0938\u094D\u0924\u0947", {"devanagari", "hi", "ltr"}},
      {u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", {"thai", "th", "ltr"}},
      // Kanji and kana mixed: kana wins over Han.
      {u"\u79C1\u306F\u6771\u4EAC\u306B\u4F4F\u3080", {"kana", "ja", "ltr"}},
      {u"\uC548\uB155\uD558\uC138\uC694 \u6F22", {"hangul", "ko", "ltr"}},
      {u"\u6211\u4EEC\U00020000", {"han", "zh", "ltr"}},
      // Ties go to the script seen first.
      {u"abc \u0430\u0431\u0432", {"latin", "", "ltr"}},
      {u"\u0430\u0431\u0432 abc", {"cyrillic", "ru", "ltr"}},
      // The CJK total must be strictly larger than the best other count.
      {u"abcdefghij\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05\u4E06\u4E07\u4E08\u4E09",
       {"latin", "", "ltr"}},
      {u"abcdefghi\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05\u4E06\u4E07\u4E08\u4E09",
       {"han", "zh", "ltr"}},
      // The katakana middle dot and double hyphen are not counted.
      {u"ab\u30FB\u30FB\u30FB\u30A0", {"latin", "", "ltr"}},
  };
  for (const auto& c : cases) EXPECT_EQ(detectScript(c.text), c.guess) << toUtf8(c.text);
}

TEST(DetectScript, CountsOnlyTheFirstSampleLimitCodePoints) {
  // Hebrew outnumbers Latin two to one here, so latin can win only because counting stops before
  // enough Hebrew is read.
  std::u16string text(1000, u'a');
  text += std::u16string(2000, u'\u05D0');
  EXPECT_EQ(detectScript(text).script, "latin");
  // The 500 hyphens are unclassified and use none of the sample, so the 999 letters a outweigh the
  // three Hebrew letters whether or not those are reached.
  text = std::u16string(500, u'-') + std::u16string(999, u'a') + std::u16string(3, u'\u05D0');
  EXPECT_EQ(detectScript(text).script, "latin");
}

TEST(DirOf, OnlyArabicAndHebrewAreRtl) {
  EXPECT_EQ(dirOf("arabic"), "rtl");
  EXPECT_EQ(dirOf("hebrew"), "rtl");
  EXPECT_EQ(dirOf("latin"), "ltr");
  EXPECT_EQ(dirOf("unknown"), "ltr");
}

}  // namespace
}  // namespace mirel::lang
