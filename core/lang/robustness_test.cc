// Hostile input through every operation: never a crash, and every offset
// stays inside the text it came from.
#include <gtest/gtest.h>

#include "core/lang/analyze.h"
#include "core/lang/lemma.h"
#include "core/lang/script.h"
#include "core/lang/search.h"
#include "core/lang/segment.h"
#include "core/lang/text.h"
#include "core/lang/vocab_key.h"

namespace mirel::lang {
namespace {

// Edge texts: empty, a NUL, combining marks with no base, emoji ZWJ sequences and flags, format
// characters only, 100000 spaces, mixed Asian scripts, and Unicode line and paragraph separators
// beside CRLF.
std::vector<std::u16string> hostileTexts() {
  std::vector<std::u16string> texts = {
      u"",
      std::u16string(1, u'\0'),
      u"\u0301\u0301\u0301",                                               // marks with no base
      u"\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F1EB\U0001F1F7",  // ZWJ and flags
      u"\u00AD\u200B\u2060\uFEFF",                                         // format characters only
      std::u16string(100000, u' '),
      u"\uD55C\uAD6D\uC5B4 \u3042\u3044 \u6F22\u5B57 \u0E44\u0E17\u0E22 "
      u"\u1781\u17D2\u1798\u17C2\u179A",
      u"a\u2028b\u2029c\r\nd",
  };
  // Adds a low surrogate with no high one before it and a high surrogate at the very end, so both
  // kinds of unpaired surrogate appear.
  std::u16string lone = u"x";
  lone.push_back(0xDC00);
  lone += u"y";
  lone.push_back(0xD800);
  texts.push_back(lone);
  return texts;
}

TEST(Robustness, EveryOperationToleratesHostileText) {
  for (const std::u16string& text : hostileTexts()) {
    const auto n = static_cast<int32_t>(text.size());
    for (const char* lang : {"en", "ja", "zh-TW", "ko", "th", "de", "", "auto", "??"}) {
      const TextAnalysis a = analyzeText(text, lang);
      int32_t last = 0;
      // Tokens must be non-empty, in order, non-overlapping and end within the text.
      for (const auto& t : a.tokens) {
        ASSERT_LE(last, t.start);
        ASSERT_LT(t.start, t.end);
        ASSERT_LE(t.end, n);
        last = t.end;
        const std::u16string_view surface = surfaceOf(text, WordToken{t.start, t.end});
        (void)vocabKey(surface, lang);
        (void)isCountableSurface(surface);
      }
      for (const auto& s : segmentSentences(text, lang)) {
        ASSERT_LE(0, s.start);
        ASSERT_LT(s.start, s.end);
        ASSERT_LE(s.end, n);
      }
      // Limited to texts under 1000 units, which skips the 100000-space text for these two calls.
      if (text.size() < 1000) {
        (void)lemmaCandidates(text, lang);
        for (const auto& hit : searchSection(text, u"a", {lang, false, true})) {
          ASSERT_LE(hit.end, n);
        }
      }
    }
    (void)koDeinflect(text.substr(0, 1000));
    (void)detectScript(text);
    // Conversion to UTF-8 must produce output for any non-empty text, lone surrogates included.
    EXPECT_FALSE(toUtf8(text).empty() && !text.empty());
  }
}

TEST(Robustness, MegabyteWordsInDictionaryScripts) {
  struct Case {
    char16_t unit;
    const char* lang;
  };
  // Each text is 1<<20 copies of one Thai, hiragana or Han unit; the tokens must reach the last
  // unit and the whole text must form one sentence.
  for (const Case c : {Case{u'\u0E01', "th"}, Case{u'\u3042', "ja"}, Case{u'\u4E00', "zh"}}) {
    const std::u16string text(1 << 20, c.unit);
    const TextAnalysis a = analyzeText(text, c.lang);
    ASSERT_FALSE(a.tokens.empty()) << c.lang;
    EXPECT_EQ(a.tokens.back().end, 1 << 20) << c.lang;
    EXPECT_EQ(segmentSentences(text, c.lang).size(), 1u) << c.lang;
  }
}

}  // namespace
}  // namespace mirel::lang
