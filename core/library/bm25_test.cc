/*
 * Checks a BM25 index over three short documents: its token counts, postings and average length,
 * scores against hand-computed values of the formula, tie ordering by id, and a search on an index
 * built from no documents.
 */
#include "core/library/bm25.h"

#include <gtest/gtest.h>

namespace mirel::library {
namespace {

class Bm25Test : public ::testing::Test {
 protected:
  // Token counts are 3, 2 and 5, so the average length is 10/3; "Cat cat" and "DOG dog dog" merge
  // after lower-casing.
  std::u16string t1 = u"The cat sat", t2 = u"the dog", t3 = u"Cat cat DOG dog dog";
  Bm25Index index = buildBm25Index({{"d1", t1}, {"d2", t2}, {"d3", t3}}, "und");
};

TEST_F(Bm25Test, IndexShape) {
  EXPECT_EQ(index.docCount, 3u);
  EXPECT_DOUBLE_EQ(index.avgLength, 10.0 / 3);
  ASSERT_EQ(index.postings.at(u"cat").size(), 2u);
  // Postings are in document order, so [1] is the third document, where "Cat" and "cat" give tf 2.
  EXPECT_EQ(index.postings.at(u"cat")[1].tf, 2u);
  EXPECT_EQ(index.lengths[2], 5u);
  // The inner apostrophe stays in "it's" and the punctuation between tokens yields none.
  EXPECT_EQ(bm25Tokens(u"Hello, World! It's 42.", "und"),
            (std::vector<std::u16string>{u"hello", u"world", u"it's", u"42"}));
}

TEST_F(Bm25Test, ScoresAreExactlyTheFormula) {
  struct Case {
    std::u16string query;
    std::vector<std::pair<std::string, double>> want;
  } cases[] = {
      {u"cat", {{"d3", 0.5665797174469143}, {"d1", 0.4900511774126154}}},
      // Repeated query tokens count once.
      {u"Cat dog cat",
       {{"d3", 1.2336816428279582}, {"d2", 0.561960861054684}, {"d1", 0.4900511774126154}}},
      {u"the", {{"d2", 0.561960861054684}, {"d1", 0.4900511774126154}}},
      {u"unicorn", {}},
      {u"!!!", {}},
  };
  for (const auto& c : cases) {
    auto hits = bm25Search(index, c.query, "und");
    ASSERT_EQ(hits.size(), c.want.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].id, c.want[i].first);
      EXPECT_NEAR(hits[i].score, c.want[i].second, 1e-12);
    }
  }
}

// Two documents with the same text get the same score for "same", so only the id decides the
// order.
TEST_F(Bm25Test, EqualScoresOrderByIdAndEmptyIndexFindsNothing) {
  std::u16string a = u"same words", b = u"same words";
  auto tied = buildBm25Index({{"k2", a}, {"k10", b}}, "und");
  auto hits = bm25Search(tied, u"same", "und");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].id, "k10");  // code-unit order, not numeric
  EXPECT_TRUE(bm25Search(buildBm25Index({}, "und"), u"same", "und").empty());
  EXPECT_DOUBLE_EQ(BM25_K1, 1.2);
  EXPECT_DOUBLE_EQ(BM25_B, 0.75);
}

}  // namespace
}  // namespace mirel::library
