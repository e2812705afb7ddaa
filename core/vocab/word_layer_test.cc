#include "core/vocab/word_layer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/books/test_support.h"

namespace mirel::vocab {
namespace {

using books::testing::readFile;
using books::testing::readText;
using books::testing::testdata;

// The cases shared with the page's decoder test: encoding each analysis must
// give exactly the bytes the page is tested to read.
TEST(WordLayerBytes, EncodesTheSharedCasesByteForByte) {
  const auto cases = nlohmann::json::parse(readText(testdata("vocab/word-layer.json")));
  ASSERT_TRUE(cases.is_array());
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    AnalyzedRuns analysed;
    for (const auto& w : c["words"]) {
      const auto state = parseVocabState(w["state"].get<std::string>());
      ASSERT_TRUE(state.has_value());
      analysed.words.push_back({w["lang"], w["key"], *state});
    }
    for (const auto& run : c["runs"])
      analysed.tokens.push_back(run.get<std::vector<std::int32_t>>());
    const Bytes expected = readFile(testdata("vocab/" + c["file"].get<std::string>()));
    ASSERT_FALSE(expected.empty()) << c["file"];
    EXPECT_EQ(encodeAnalyzedRuns(analysed, c["lang"]), expected);
  }
}

}  // namespace
}  // namespace mirel::vocab
