/*
 * Tests for query parsing, needle choice, phrase matching, excerpt cutting and the per-book search
 * built on BM25. The excerpt tests trace exact offsets, including surrogate pairs and a letter
 * whose lower case is longer. The search tests share a small four-chunk corpus over two books. The
 * last test checks searchLibrary's per-book grouping against a walk over bm25Search's global
 * ranking.
 */
#include "core/library/fts.h"

#include <gtest/gtest.h>

#include <map>

namespace mirel::library {
namespace {

TEST(ParseFtsQuery, Cases) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> terms, phrases;
  } cases[] = {
      {u"white whale", {u"white", u"whale"}, {}},
      {u"  \"white whale\" ahab ", {u"ahab"}, {u"white whale"}},
      {u"\" \" sea", {u"sea"}, {}},                            // blank phrase dropped
      {u"\"open quote sea", {u"open", u"quote", u"sea"}, {}},  // unbalanced
      {u"a\"b c\"d \"e", {u"a", u"d", u"e"}, {u"b c"}},
      {u"\"one\"\"two\"", {}, {u"one", u"two"}},
      {u"", {}, {}},
      {u"\"\"\"", {}, {}},
  };
  for (const auto& c : cases) {
    auto q = parseFtsQuery(c.text);
    EXPECT_EQ(q.terms, c.terms);
    EXPECT_EQ(q.phrases, c.phrases);
  }
}

TEST(SnippetNeedle, PhraseElseLongestWordyTerm) {
  EXPECT_EQ(snippetNeedle(parseFtsQuery(u"ab \"x y\" abcdef")), u"x y");
  // "......" is longer but has no letter or digit; abc and xyz tie at three, and the first wins.
  EXPECT_EQ(snippetNeedle(parseFtsQuery(u"abc ...... xyz")), u"abc");  // first of equal length
  EXPECT_EQ(snippetNeedle(parseFtsQuery(u"!! ???")), u"???");
  EXPECT_EQ(snippetNeedle(parseFtsQuery(u"")), u"");
}

TEST(ChunkMatchesPhrases, CaseInsensitiveSubstrings) {
  EXPECT_TRUE(chunkMatchesPhrases(u"Call me Ishmael.", {u"ME ISHMAEL"}));
  // The comma means "me ishmael" does not occur as one substring.
  EXPECT_FALSE(chunkMatchesPhrases(u"Call me, Ishmael.", {u"me ishmael"}));
  EXPECT_TRUE(chunkMatchesPhrases(u"anything", {}));
}

TEST(FtsSnippet, CutsAroundTheFirstMatch) {
  std::u16string text = std::u16string(100, u'a') + u" Whale " + std::u16string(100, u'b');
  auto s = ftsSnippet(text, u"whale", 60);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->before, u"…" + std::u16string(59, u'a') + u" ");
  EXPECT_EQ(s->match, u"Whale");
  EXPECT_EQ(s->after, u" " + std::u16string(59, u'b') + u"…");

  // The context reaches both ends, so nothing is cut and no ellipsis is added.
  auto whole = ftsSnippet(u"a whale b", u"WHALE");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->text(), u"a whale b");
  EXPECT_FALSE(ftsSnippet(u"a whale b", u"shark"));
  EXPECT_FALSE(ftsSnippet(u"a whale b", u""));
}

TEST(FtsSnippet, NeverSplitsASurrogatePair) {
  // A 2-unit context would start in the middle of the emoji before the match.
  auto s = ftsSnippet(u"xx\U0001F600ab", u"b", 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->before, u"…a");
  // Units are a, b, high, low, x, x; the end lands on the low half, so it steps back and after
  // keeps only "b".
  auto after = ftsSnippet(u"ab\U0001F600xx", u"a", 2);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->after, u"b…");
}

TEST(FtsSnippet, UsesLowerCasedTextWhenLengthsDiffer) {
  // "İ" lower-cases to two code units, so the offsets belong to the lower-cased text.
  auto s = ftsSnippet(u"\u0130stanbul whale", u"whale");
  ASSERT_TRUE(s);
  // before is taken from the lowered text, so it holds the two-unit "i" plus combining dot.
  EXPECT_EQ(s->before, u"i\u0307stanbul ");
}

// Fields are key, book, text, body, CFI, section, chapter title and page; b2's body lacks "whale"
// though its text has it.
std::vector<SearchableChunk> corpus() {
  return {
      {"b1:0:0:0", "b1", u"the white whale swam", u"the white whale swam", "cfi-a", 0, "One", 1},
      {"b1:1:0:0", "b1", u"whale white whale", u"whale white whale", std::nullopt, 1, {}, 3},
      {"b1:0:0:9", "b1", u"a whale", u"a whale", "cfi-b", 0, {}, 2},
      {"b2:0:0:0",
       "b2",
       u"white sails, a whale of a time: whale whale",
       u"white sails",
       "x",
       0,
       {},
       1},
  };
}

TEST(SearchLibrary, PhrasesFilterAndBooksGroup) {
  auto index = buildLibrarySearchIndex(corpus());
  // Only the first two b1 chunks contain "white whale"; b2 has both words but not together.
  auto results = searchLibrary(index, u"\"white whale\"");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].bookHash, "b1");
  EXPECT_EQ(results[0].hitCount, 2);
  ASSERT_TRUE(results[0].hits[0].excerpt);
  // The match spans "white whale", 11 units.
  EXPECT_EQ(results[0].hits[0].excerpt->match.size(), 11u);

  auto all = searchLibrary(index, u"whale");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].hitCount + all[1].hitCount, 4);
  EXPECT_GE(all[0].score, all[1].score);
  // In relevance order a book's score is its first hit's score.
  for (const auto& book : all) EXPECT_DOUBLE_EQ(book.score, book.hits[0].score);

  auto scoped = searchLibrary(index, u"whale", {"b2"});
  ASSERT_EQ(scoped.size(), 1u);
  EXPECT_EQ(scoped[0].bookHash, "b2");
  EXPECT_FALSE(scoped[0].hits[0].excerpt);  // the body lacks the needle

  // A blank phrase is dropped, leaving an empty query.
  EXPECT_TRUE(searchLibrary(index, u"\" \"").empty());
  EXPECT_TRUE(searchLibrary(index, u"...").empty());
}

TEST(SearchLibrary, ReadingOrderSortsBySectionPageThenCfi) {
  auto index = buildLibrarySearchIndex(corpus());
  // b1's hits fall in section 0 page 1, section 0 page 2 and section 1 page 3.
  auto results = searchLibrary(index, u"whale", {"b1"}, kSearchSortReading);
  ASSERT_EQ(results.size(), 1u);
  const auto& hits = results[0].hits;
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(index.chunks[hits[0].chunk].key, "b1:0:0:0");
  EXPECT_EQ(index.chunks[hits[1].chunk].key, "b1:0:0:9");
  EXPECT_EQ(index.chunks[hits[2].chunk].key, "b1:1:0:0");
}

TEST(SearchLibrary, MakesOnlyTheFirstExcerptsAndTheRestOnDemand) {
  auto index = buildLibrarySearchIndex(corpus());
  for (int excerpts : {0, 1, 2, 500}) {
    // Every b1 hit has an excerpt exactly when its index is below `excerpts`.
    auto results = searchLibrary(index, u"whale", {"b1"}, kSearchSortRelevance, excerpts);
    ASSERT_EQ(results.size(), 1u);
    const auto& hits = results[0].hits;
    ASSERT_EQ(hits.size(), 3u);
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].excerpt.has_value(), static_cast<int>(i) < excerpts)
          << excerpts << " " << i;
      // An excerpt made later from the query text must equal the one made during the search.
      auto late = searchExcerpt(index, hits[i].chunk, excerptNeedleFor(u"whale"));
      ASSERT_TRUE(late);
      EXPECT_EQ(late->match, u"whale");
      if (hits[i].excerpt) {
        EXPECT_EQ(hits[i].excerpt->text(), late->text());
      }
    }
  }
  // The corpus has four chunks, so 99 is out of range.
  EXPECT_FALSE(searchExcerpt(index, 99, excerptNeedleFor(u"whale")));
}

// The per-book ranking equals walking the whole ranking in order.
TEST(SearchLibrary, HitsFollowTheGlobalRankingWithinEachBook) {
  std::vector<SearchableChunk> chunks;
  const char16_t* texts[] = {u"whale",           u"whale whale",       u"a whale here",
                             u"whale a b c d e", u"whale whale whale", u"no"};
  // Three books of six chunks each; rotating the texts by book gives each book the same texts in
  // different positions, and "no" never matches.
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < 6; ++i) {
      std::string key = "b" + std::to_string(b) + ":" + std::to_string(i);
      chunks.push_back({key,
                        "b" + std::to_string(b),
                        texts[(i + b) % 6],
                        texts[(i + b) % 6],
                        std::nullopt,
                        0,
                        {},
                        1});
    }
  }
  auto index = buildLibrarySearchIndex(chunks);
  auto ranked = bm25Search(index.bm25, u"whale", "und");
  std::map<std::string, std::vector<std::string>> want;
  std::vector<std::string> bookOrder;
  for (const auto& h : ranked) {
    // Keys start "b0:", "b1:" or "b2:", so the first two characters name the book.
    std::string book = h.id.substr(0, 2);
    // Books are expected in order of their first appearance in the global ranking.
    if (!want.count(book)) bookOrder.push_back(book);
    want[book].push_back(h.id);
  }
  auto results = searchLibrary(index, u"whale");
  ASSERT_EQ(results.size(), bookOrder.size());
  for (std::size_t b = 0; b < results.size(); ++b) {
    EXPECT_EQ(results[b].bookHash, bookOrder[b]);
    std::vector<std::string> got;
    for (const auto& h : results[b].hits) got.push_back(index.chunks[h.chunk].key);
    EXPECT_EQ(got, want[bookOrder[b]]);
    EXPECT_EQ(results[b].hitCount, static_cast<int>(got.size()));
  }
}

}  // namespace
}  // namespace mirel::library
