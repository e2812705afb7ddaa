/*
 * Checks segmentWords and segmentSentences. The tests cover which segments count as words, UTF-16
 * offsets, dictionary scripts, fallback for odd language codes, lone surrogates and very large
 * inputs, use from several threads, and sentence trimming.
 */
#include "core/lang/segment.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/lang/text.h"

namespace mirel::lang {
namespace {

// Copies each token's text so that results compare as strings.
std::vector<std::u16string> surfaces(std::u16string_view text, std::string_view lang) {
  std::vector<std::u16string> out;
  for (const WordToken& t : segmentWords(text, lang)) out.emplace_back(surfaceOf(text, t));
  return out;
}

using Words = std::vector<std::u16string>;

TEST(SegmentWords, KeepsOnlyWordLikeSegments) {
  struct Case {
    std::u16string text;
    const char* lang;
    Words words;
  };
  // Punctuation and "€" give no tokens, "3.50" stays one token, and the hyphen splits "well-known"
  // into two.
  const Case cases[] = {
      {u"", "en", {}},
      {u"  ,.!? \u2014 ", "en", {}},
      {u"Don't stop, it's well-known.", "en", {u"Don't", u"stop", u"it's", u"well", u"known"}},
      {u"Don\u2019t", "en", {u"Don\u2019t"}},  // typographic apostrophe
      {u"In 2024 we paid 3.50 \u20AC.", "en", {u"In", u"2024", u"we", u"paid", u"3.50"}},
      {u"na\u00EFve caf\u00E9", "fr", {u"na\u00EFve", u"caf\u00E9"}},
      {u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643",
       "ar",
       {u"\u0645\u0631\u062D\u0628\u0627", u"\u0628\u0643"}},
      {u"\uD559\uAD50\uC5D0\uC11C \uACF5\uBD80\uD574\uC694",
       "ko",
       {u"\uD559\uAD50\uC5D0\uC11C", u"\uACF5\uBD80\uD574\uC694"}},
  };
  // The text is printed as UTF-8 on failure.
  for (const auto& c : cases) EXPECT_EQ(surfaces(c.text, c.lang), c.words) << toUtf8(c.text);
}

TEST(SegmentWords, OffsetsAreUtf16CodeUnits) {
  // An ideograph of CJK extension B (U+20000) takes two code units.
  const std::u16string text = u"\U00020000\u662F\u6211\u7684";
  const auto tokens = segmentWords(text, "zh");
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens[0].start, 0);
  EXPECT_EQ(tokens[0].end, 2);

  // The emoji (units 0 and 1) is not word-like and is dropped. "café" covers 3 to 7, and U+1D400
  // (units 8 and 9) joins with "x" into one token {8,11}.
  const std::u16string mixed = u"\U0001F600 caf\u00E9 \U0001D400x";
  const auto words = segmentWords(mixed, "en");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], (WordToken{3, 7}));
  EXPECT_EQ(words[1], (WordToken{8, 11}));  // mathematical bold A then x
}

// Dictionary results vary with ICU data, so only the token count and ordering are checked, not the
// exact words.
TEST(SegmentWords, DictionaryScriptsAreSplitIntoWords) {
  struct Case {
    std::u16string text;
    const char* lang;
  };
  const Case cases[] = {
      {u"\u79C1\u306F\u6771\u4EAC\u306B\u4F4F\u3093\u3067\u3044\u307E\u3059\u3002", "ja"},
      {u"\u6211\u4EEC\u559C\u6B22\u5728\u56FE\u4E66\u9986\u91CC\u770B\u4E66\u3002", "zh-TW"},
      {u"\u0E09\u0E31\u0E19\u0E0A\u0E2D\u0E1A\u0E01\u0E34\u0E19\u0E02\u0E49\u0E32\u0E27", "th"},
  };
  for (const auto& c : cases) {
    const auto tokens = segmentWords(c.text, c.lang);
    EXPECT_GE(tokens.size(), 3u) << c.lang;
    // Tokens must be non-empty, in order, non-overlapping and inside the text.
    int32_t last = 0;
    for (const auto& t : tokens) {
      EXPECT_LE(last, t.start);
      EXPECT_LT(t.start, t.end);
      last = t.end;
    }
    EXPECT_LE(last, static_cast<int32_t>(c.text.size()));
  }
}

// Each code, whether empty, "auto", malformed or not a code at all, must give the same two words
// as English.
TEST(SegmentWords, OddLanguageCodesFallBackToEnglishRules) {
  const std::u16string text = u"two words";
  const Words expected = {u"two", u"words"};
  for (const char* lang : {"", "auto", "xx-!!", "not a code", "zz_ZZ", "\xFF\xFE"}) {
    EXPECT_EQ(surfaces(text, lang), expected) << lang;
  }
}

// The unpaired surrogates only need to leave the segmenter in range; no particular split is
// expected.
TEST(SegmentWords, LoneSurrogatesAndHugeWordsDoNotBreakIt) {
  std::u16string text = u"ab";
  text.push_back(0xD800);
  text += u"cd ef";
  text.push_back(0xDC00);
  const auto tokens = segmentWords(text, "en");
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.back().end <= static_cast<int32_t>(text.size()), true);

  // 1 << 20 is 1048576 units of 'a', which must come back as a single token.
  const std::u16string huge(1 << 20, u'a');
  const auto one = segmentWords(huge, "en");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (WordToken{0, 1 << 20}));

  // 1 << 18 is 262144 copies of one ideograph; only the last token's end is checked.
  const std::u16string kanji(1 << 18, u'\u6F22');
  const auto cjk = segmentWords(kanji, "ja");
  ASSERT_FALSE(cjk.empty());
  EXPECT_EQ(cjk.back().end, 1 << 18);
}

// Each thread uses its own cached clone. Four words times 200 calls gives 800 per thread, and each
// thread counts into its own slot.
TEST(SegmentWords, SegmentersAreUsableFromManyThreads) {
  const std::u16string text = u"Threads share no iterator.";
  std::vector<std::thread> threads;
  std::vector<size_t> counts(4);
  for (size_t i = 0; i < counts.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) counts[i] += segmentWords(text, "en").size();
    });
  }
  for (auto& t : threads) t.join();
  for (size_t c : counts) EXPECT_EQ(c, 200u * 4);
}

TEST(SegmentSentences, TrimsAndDropsBlankSegments) {
  const std::u16string text = u"  Hello there.  How are you?\n\nFine! ";
  const auto spans = segmentSentences(text, "en");
  ASSERT_EQ(spans.size(), 3u);
  // "Hello there." is 12 units, starting after the two leading spaces.
  EXPECT_EQ(spans[0], (SentenceSpan{2, 14}));
  EXPECT_EQ(surfaceOf(text, spans[0]), u"Hello there.");
  EXPECT_EQ(surfaceOf(text, spans[1]), u"How are you?");
  EXPECT_EQ(surfaceOf(text, spans[2]), u"Fine!");
  // The trailing space is trimmed off, so the last sentence ends one unit before the text does.
  EXPECT_EQ(spans[2].end, static_cast<int32_t>(text.size()) - 1);

  EXPECT_TRUE(segmentSentences(u"", "en").empty());
  // U+3000 is JavaScript white space, so this blank segment is dropped.
  EXPECT_TRUE(segmentSentences(u" \n\u3000 ", "ja").empty());

  const std::u16string ja = u"\u3053\u3093\u306B\u3061\u306F\u3002\u5143\u6C17\uFF1F";
  const auto jaSpans = segmentSentences(ja, "ja");
  ASSERT_EQ(jaSpans.size(), 2u);
  // The first sentence is five kana plus the ideographic full stop (units 0 to 5); the second
  // covers units 6 to 8.
  EXPECT_EQ(jaSpans[1], (SentenceSpan{6, 9}));
}

}  // namespace
}  // namespace mirel::lang
