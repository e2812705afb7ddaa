/*
 * Checks the name table, the tap and ignore transitions, the byte layout of record keys, and the
 * rounding and clamping of knownStats against worked cases.
 */
#include "core/vocab/vocab_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::vocab {
namespace {

using S = VocabState;

TEST(VocabState, NamesAndParsingFollowTheStateOrder) {
  ASSERT_EQ(VOCAB_STATES.size(), 4u);
  for (auto name : VOCAB_STATES) {
    auto state = parseVocabState(name);
    ASSERT_TRUE(state.has_value()) << name;
    EXPECT_EQ(stateName(*state), name);
  }
  EXPECT_EQ(stateName(DEFAULT_VOCAB_STATE), "new");
  // Parsing is exact, so empty, capitalised, misspelt, padded or unlisted names all fail.
  for (const char* bad : {"", "New", "KNOWN", "ignore", "learning ", "unknown"}) {
    EXPECT_FALSE(isVocabState(bad)) << bad;
  }
}

TEST(VocabState, TapCycleAndIgnoreToggle) {
  struct Case {
    S from, tap, toggle;
  } cases[] = {
      {S::kNew, S::kLearning, S::kIgnored},
      {S::kLearning, S::kKnown, S::kIgnored},
      {S::kKnown, S::kNew, S::kIgnored},
      {S::kIgnored, S::kNew, S::kNew},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextTapState(c.from), c.tap) << stateName(c.from);
    EXPECT_EQ(toggleIgnored(c.from), c.toggle) << stateName(c.from);
  }
}

TEST(VocabState, RecordKeyKeepsTheSeparatorAndTheWholeWord) {
  const std::string key = vocabRecordKey("en", "cat");
  EXPECT_EQ(key, std::string("en\0cat", 6));
  EXPECT_NE(vocabRecordKey("en", "cat"), vocabRecordKey("en", "dog"));
  // "zh-CN" is 5 bytes plus the separator, so even an empty word key yields 6.
  EXPECT_EQ(vocabRecordKey("zh-CN", "").size(), 6u);
}

// Every surface contains letters, so all tokens are countable and only the ignored ones drop out
// of the total.
std::vector<SurfaceState> tokens(int known, int fresh, int learning = 0, int ignored = 0) {
  std::vector<SurfaceState> out;
  for (int i = 0; i < known; ++i) out.push_back({u"known", S::kKnown});
  for (int i = 0; i < fresh; ++i) out.push_back({u"fresh", S::kNew});
  for (int i = 0; i < learning; ++i) out.push_back({u"learn", S::kLearning});
  for (int i = 0; i < ignored; ++i) out.push_back({u"skip", S::kIgnored});
  return out;
}

TEST(KnownStats, CountsTokensAndClampsThePercent) {
  struct Case {
    const char* name;
    std::vector<SurfaceState> entries;
    KnownStats want;
  } cases[] = {
      {"three of four", tokens(3, 1), {4, 3, 0, 1, 75}},
      {"one unknown never shows 100", tokens(199, 1), {200, 199, 0, 1, 99}},
      {"one known never shows 0", tokens(1, 199), {200, 1, 0, 199, 1}},
      {"only ignored", tokens(0, 0, 0, 5), {0, 0, 0, 0, 0}},
      {"empty", {}, {0, 0, 0, 0, 0}},
      {"all known", tokens(7, 0, 0, 2), {7, 7, 0, 0, 100}},
      {"no known word", tokens(0, 3, 2), {5, 0, 2, 3, 0}},
      {"learning counts in the total", tokens(1, 1, 2), {4, 1, 2, 1, 25}},
      {"rounds half up", tokens(1, 7), {8, 1, 0, 7, 13}},
      {"digits and punctuation do not count",
       {{u"42", S::kNew}, {u"...", S::kKnown}, {u"cat", S::kKnown}, {u"dog", S::kNew}},
       {2, 1, 0, 1, 50}},
      {"a word met twice counts twice",
       {{u"cat", S::kKnown}, {u"cat", S::kKnown}, {u"dog", S::kNew}},
       {3, 2, 0, 1, 67}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(knownStats(c.entries), c.want) << c.name;
  }
}

// With the always-countable surface "word", filtering changes nothing, so both entry points must
// agree, including leaving out the ignored entry.
TEST(KnownStats, StatesOnlyMatchesTheSurfaceForm) {
  std::vector<S> states = {S::kKnown, S::kKnown, S::kNew, S::kIgnored, S::kLearning};
  std::vector<SurfaceState> entries;
  for (S s : states) entries.push_back({u"word", s});
  EXPECT_EQ(knownStatsOfStates(states), knownStats(entries));
}

TEST(VocabStateCounts, EveryStateIsPresent) {
  EXPECT_EQ(vocabStateCounts({}), (StateCounts{0, 0, 0, 0}));
  // Indices follow the order new, learning, known, ignored, so two known entries land at index 2.
  EXPECT_EQ(vocabStateCounts({S::kKnown, S::kKnown, S::kIgnored, S::kLearning}),
            (StateCounts{0, 1, 2, 1}));
}

}  // namespace
}  // namespace mirel::vocab
