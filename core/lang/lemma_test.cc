/*
 * Checks lemma candidates end to end: a table of surfaces and language codes against the full
 * ordered candidate list, a table for Korean de-inflection alone, and the text analysis that
 * tokenises a text and attaches each token's candidates. The analysis tests also check language
 * normalisation, a caller-supplied segmenter, and that candidates read back from an analysis match
 * lemmaCandidates on the same surface, even after the source text is destroyed.
 */
#include "core/lang/lemma.h"

#include <gtest/gtest.h>

#include "core/lang/analyze.h"
#include "core/lang/text.h"

namespace mirel::lang {
namespace {

using List = std::vector<std::u16string>;

// Each row lists every candidate in order; e.g. "Houses" gives the surface, lower-cased "houses",
// then "house" from the plain-s rule and "hous" from the secondary es rule. "A" lowers to a single
// letter, which is dropped, and white-space-only text gives nothing.
TEST(LemmaCandidates, Table) {
  struct Case {
    const char16_t* surface;
    const char* lang;
    List expected;
  };
  const Case cases[] = {
      {u"Houses", "en", {u"Houses", u"houses", u"house", u"hous"}},
      {u"running", "en", {u"running", u"runne", u"run", u"runn"}},
      {u"cities", "en", {u"cities", u"city", u"citie", u"citi"}},
      {u"stopped", "en-GB", {u"stopped", u"stoppe", u"stop", u"stopp"}},
      {u"biggest", "en", {u"biggest", u"bigge", u"big", u"bigg"}},
      {u"larger", "en", {u"larger", u"large", u"larg"}},
      {u"glass", "en", {u"glass"}},
      {u"Is", "en", {u"Is", u"is"}},
      {u"A", "en", {u"A"}},  // a one-letter lower case is no candidate
      {u" look up ", "en", {u"look up"}},
      {u"Look\u00A0Up", "en", {u"Look\u00A0Up"}},
      {u"   ", "en", {}},
      {u"Gatos", "pt-BR", {u"Gatos", u"gatos", u"gato"}},
      {u"Maisons", "fr", {u"Maisons", u"maisons", u"maison"}},
      {u"meses", "es", {u"meses", u"mes", u"mese"}},
      {u"Hunde", "de", {u"Hunde", u"hunde"}},
      {u"\u041A\u043D\u0438\u0433\u0438",
       "ru",
       {u"\u041A\u043D\u0438\u0433\u0438", u"\u043A\u043D\u0438\u0433\u0438"}},
      {u"Houses", "sv", {u"Houses", u"houses"}},
      {u"Houses", "", {u"Houses", u"houses"}},
      {u"\u6F22", "ja", {u"\u6F22"}},
      {u"Tokyo", "ja", {u"Tokyo"}},
      {u"\u5B66\u751F\u4EEC", "zh-TW", {u"\u5B66\u751F\u4EEC"}},
      {u"\uD559\uAD50\uC5D0\uC11C",
       "ko",
       {u"\uD559\uAD50\uC5D0\uC11C", u"\uD559\uAD50", u"\uD559\uAD50\uC5D0\uC11C\uB2E4",
        u"\uD559\uAD50\uC5D0\uC2A4\uB2E4"}},
      {u"Seoul", "ko", {u"Seoul"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lemmaCandidates(c.surface, c.lang), c.expected) << toUtf8(c.surface) << " " << c.lang;
  }
}

// Results keep koDeinflect's order (particles, then endings, then contracted past, contracted stem
// and ㄴ-present forms), with duplicates and the word itself left out.
TEST(KoDeinflect, Table) {
  struct Case {
    const char16_t* word;
    List expected;
  };
  const Case cases[] = {
      // 학교에서: the particle 에서 gives the bare noun.
      {u"\uD559\uAD50\uC5D0\uC11C",
       {u"\uD559\uAD50", u"\uD559\uAD50\uC5D0\uC11C\uB2E4", u"\uD559\uAD50\uC5D0\uC2A4\uB2E4"}},
      // 갔어요: ending 어요, contracted past 갔 -> 가다, contracted stem 어.
      {u"\uAC14\uC5B4\uC694",
       {u"\uAC14\uB2E4", u"\uAC00\uB2E4", u"\uAC14\uC5B4\uB2E4", u"\uAC14\uC73C\uB2E4"}},
      // 먹는다: ending 는다, stem 다 + 다, present tense in ㄴ.
      {u"\uBA39\uB294\uB2E4",
       {u"\uBA39\uB2E4", u"\uBA39\uB294\uB2E4\uB2E4", u"\uBA39\uB290\uB2E4"}},
      // 했습니다: the rightmost syllable with ㅆ is 했 (ㅐ -> ㅏ, ㅐ).
      {u"\uD588\uC2B5\uB2C8\uB2E4",
       {u"\uD588\uB2E4", u"\uD558\uB2E4", u"\uD574\uB2E4", u"\uD588\uC2B5\uB2C8\uB2E4\uB2E4"}},
      {u"\uD559\uAD50A", {}},  // last character is no Hangul syllable
      {u"\u1100\u1161", {}},   // conjoining jamo are not precomposed syllables
      {u"", {}},
      {u"\uAC00", {u"\uAC00\uB2E4"}},  // 가: contracted stem only
  };
  for (const auto& c : cases) EXPECT_EQ(koDeinflect(c.word), c.expected) << toUtf8(c.word);
}

TEST(AnalyzeText, AttachesCandidatesAndNormalisesTheLanguage) {
  const auto empty = analyzeText(u"", "ja");
  EXPECT_EQ(empty.lang, "ja");
  EXPECT_TRUE(empty.tokens.empty());

  const std::u16string text = u"Cities in 2024";
  const auto a = analyzeText(text, "auto");
  EXPECT_EQ(a.lang, "en");
  ASSERT_EQ(a.tokens.size(), 3u);
  EXPECT_EQ(a.candidatesOf(a.tokens[0]), (List{u"Cities", u"cities", u"city", u"citie", u"citi"}));
  EXPECT_EQ(a.candidatesOf(a.tokens[2]), (List{u"2024"}));  // numbers are tokens too
  // Offsets count UTF-16 units with an exclusive end: "2024" covers units 10 to 13.
  EXPECT_EQ(a.tokens[2].start, 10);
  EXPECT_EQ(a.tokens[2].end, 14);

  // An empty code also detects English here; regional codes normalise as shown, with Hong Kong
  // Chinese mapped to zh-TW.
  EXPECT_EQ(analyzeText(text, "").lang, "en");
  EXPECT_EQ(analyzeText(text, "pt_BR").lang, "pt");
  EXPECT_EQ(analyzeText(text, "zh-hk").lang, "zh-TW");
}

TEST(AnalyzeText, UsesAGivenSegmenter) {
  AnalyzeOptions options;
  std::string seenLang;
  // The segmenter receives the normalised code ("EN" becomes "en") and returns one token covering
  // "Runs".
  options.segment = [&](std::u16string_view, std::string_view lang) {
    seenLang = lang;
    return std::vector<WordToken>{{0, 4}};
  };
  const auto a = analyzeText(u"Runs fast", "EN", options);
  EXPECT_EQ(seenLang, "en");
  ASSERT_EQ(a.tokens.size(), 1u);
  EXPECT_EQ(a.candidatesOf(a.tokens[0]), (List{u"Runs", u"runs", u"run"}));
}

TEST(AnalyzeText, CandidatesAreComputedFromTheAnalysisAlone) {
  TextAnalysis a;
  {
    // Mixes punctuation, an apostrophe, accented capitals, digits and Hangul so that each
    // language's rules meet varied tokens.
    const std::u16string text =
        u"The cities' Gatos stopped; \u00C9T\u00C9S 2024 \uD559\uAD50\uC5D0\uC11C";
    for (const char* lang : {"en", "pt", "fr", "ko", "ja"}) {
      const TextAnalysis b = analyzeText(text, lang);
      for (const auto& t : b.tokens) {
        EXPECT_EQ(b.candidatesOf(t), lemmaCandidates(surfaceOf(text, t), lang)) << lang;
      }
    }
    // The analysis is copied out before the text goes out of scope, so it must carry its own copy
    // of the surfaces.
    a = analyzeText(text, "en");
  }  // the analysed text is gone; the analysis keeps its own copy
  ASSERT_GE(a.tokens.size(), 3u);
  EXPECT_EQ(a.surfaceOf(a.tokens[2]), u"Gatos");
  // A pool that already holds an entry shows that appendCandidatesOf appends after existing
  // entries and returns only its own count, here 4 at indices 1 to 4.
  StringPool pool;
  pool.push(u"earlier");
  ASSERT_EQ(a.appendCandidatesOf(a.tokens[3], pool), 4u);  // stopped stoppe stop stopp
  EXPECT_EQ(pool[1], u"stopped");
  EXPECT_EQ(pool[3], u"stop");
}

}  // namespace
}  // namespace mirel::lang
