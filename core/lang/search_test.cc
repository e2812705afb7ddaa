/*
 * Checks searchSection. A table of cases is compared on original UTF-16 ranges, covering accents,
 * case, word boundaries, white space and format folding, surrogates, language fallback, and blank
 * or empty input. Two further tests check the excerpt strings and how they are cut.
 */
#include "core/lang/search.h"

#include <gtest/gtest.h>

#include "core/lang/text.h"

namespace mirel::lang {
namespace {

using Range = std::pair<int32_t, int32_t>;

// Drops the excerpt strings, so the table compares only the original start and end offsets.
std::vector<Range> ranges(std::u16string_view text, std::u16string_view query,
                          SearchOptions options = {}) {
  std::vector<Range> out;
  for (const auto& h : searchSection(text, query, options)) out.emplace_back(h.start, h.end);
  return out;
}

TEST(SearchSection, Table) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string query;
    SearchOptions options;
    std::vector<Range> hits;
  };
  // Sample trace: in "past U+FFFF", the emoji takes units 0 and 1, the space unit 2, and U+20000
  // units 3 and 4; with a space at 5, "naïve" spans units 6 to 10, giving {6,11}. The "unknown
  // language" case falls back to "en", where "ß" and "ss" are equal at primary strength.
  const Case cases[] = {
      {"diacritics ignored", u"Caf\u00E9 au lait, cafe noir", u"CAFE", {}, {{0, 4}, {14, 18}}},
      {"query accents ignored", u"resume", u"r\u00E9sum\u00E9", {}, {{0, 6}}},
      {"match case", u"Apple apple", u"apple", {"en", true, false}, {{6, 11}}},
      {"case kept, accents still ignored",
       u"cafe CAF\u00C9 CAFE",
       u"CAFE",
       {"fr", true, false},
       {{5, 9}, {10, 14}}},
      {"substring", u"cat concatenate cat.", u"cat", {}, {{0, 3}, {7, 10}, {16, 19}}},
      {"whole words", u"cat concatenate cat.", u"cat", {"en", false, true}, {{0, 3}, {16, 19}}},
      {"whole word run", u"the black cat sat", u"black cat", {"en", false, true}, {{4, 13}}},
      {"partial word run", u"the black cats", u"black cat", {"en", false, true}, {}},
      {"white space runs", u"hello \n\t  world", u"hello world", {}, {{0, 15}}},
      {"query white space runs", u"hello world", u"  hello   world ", {}, {{0, 11}}},
      {"soft hyphen", u"soft\u00ADware", u"software", {}, {{0, 9}}},
      {"format in query", u"software", u"soft\u200Bware", {}, {{0, 8}}},
      {"past U+FFFF", u"\U0001F600 \U00020000 na\u00EFve", u"naive", {}, {{6, 11}}},
      {"whole grapheme with its accent", u"cafe\u0301 x", u"cafe", {}, {{0, 5}}},
      {"blank query", u"anything", u"  \u00AD ", {}, {}},
      {"empty text", u"", u"a", {}, {}},
      {"unknown language", u"Stra\u00DFe", u"strasse", {"xx-!!", false, false}, {{0, 6}}},
      {"japanese",
       u"\u79C1\u306F\u6771\u4EAC\u306B\u4F4F\u3080",
       u"\u6771\u4EAC",
       {"ja"},
       {{2, 4}}},
  };
  // The case name is printed on failure, since the cases are not separate tests.
  for (const auto& c : cases) EXPECT_EQ(ranges(c.text, c.query, c.options), c.hits) << c.name;
}

// The two spaces before "needle" fold to one, so the needle sits at folded offset 61. b is 11,
// giving 49 x's plus the space; on the right, e is 117 out of 128 folded units.
TEST(SearchSection, ExcerptsCollapseWhiteSpaceAndMarkCuts) {
  const std::u16string pre(60, u'x');
  const std::u16string post(60, u'y');
  const std::u16string text = pre + u"  needle\n\n" + post;
  const auto hits = searchSection(text, u"needle", {});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].before, u"\u2026" + std::u16string(49, u'x') + u" ");
  EXPECT_EQ(hits[0].match, u"needle");
  EXPECT_EQ(hits[0].after, u" " + std::u16string(49, u'y') + u"\u2026");

  // "a  needle  b" folds to "a needle b". The needle's folded start is 2, but from[2] is 3.
  // Nothing is cut, so neither side gets an ellipsis.
  const auto shortHits = searchSection(u"a  needle  b", u"NEEDLE", {});
  ASSERT_EQ(shortHits.size(), 1u);
  EXPECT_EQ(shortHits[0].before, u"a ");
  EXPECT_EQ(shortHits[0].match, u"needle");
  EXPECT_EQ(shortHits[0].after, u" b");
  EXPECT_EQ(shortHits[0].start, 3);
}

// Thirty emoji take 60 units, so "x" is unit 60 and the needle starts at 61.
TEST(SearchSection, ExcerptsDoNotSplitSurrogatePairs) {
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += u"\U0001F600";
  text += u"x";
  const auto hits = searchSection(text + u"needle", u"needle", {});
  ASSERT_EQ(hits.size(), 1u);
  // 61 units before the match: the cut lands inside a pair and moves past it.
  EXPECT_EQ(toUtf8(hits[0].before).find("\xED"), std::string::npos);
  EXPECT_EQ(hits[0].before.substr(0, 1), u"\u2026");
  // Unit 11 is the low half of a pair, so the cut moves to 12, leaving 49 units of context after
  // the ellipsis.
  EXPECT_EQ(hits[0].before.size(), 1u + 49u);
}

}  // namespace
}  // namespace mirel::lang
