/*
 * Runs the vocab commands through a registry built on a VocabService whose databases live in a
 * temporary folder. Its passive capture flag, clock and onChange counter are fixture fields, so
 * tests can switch capture on, move time forward and count change events. The cases cover analysis
 * offsets and the binary form, states showing up in the next analysis, keys holding U+0000, the
 * pure rules, passive capture and the look-up history.
 */
#include "core/vocab/vocab_commands.h"

#include <gtest/gtest.h>

#include "core/command_test_support.h"
#include "core/storage/lazy_database.h"
#include "core/storage/test_util.h"

namespace mirel::vocab {
namespace {

using nlohmann::json;

class VocabCommandsTest : public CommandsTest {
 protected:
  // The service is built here instead of through makeVocabService so that the test controls
  // passiveCapture and now.
  VocabCommandsTest() {
    VocabServiceOptions options;
    options.openVocab = [this]() -> Database& { return vocabDb_.get(); };
    options.openLookups = [this]() -> Database& { return lookupsDb_.get(); };
    options.passiveCapture = [this] { return passive_; };
    options.onChange = [this] { ++changes_; };
    options.now = [this] { return now_; };
    registerVocabCommands(registry_, std::make_shared<VocabService>(std::move(options)));
  }

  testing::TempDir dir_;
  // The vocab database uses LazyDatabase's default failure mode; only the look-ups database is set
  // to retry.
  LazyDatabase vocabDb_{dir_.path(), *findDatabaseSchema(kVocabDatabase)};
  LazyDatabase lookupsDb_{dir_.path(), *findDatabaseSchema(kLookupsDatabase),
                          LazyDatabase::OnFailure::kRetry};
  bool passive_ = false;
  int changes_ = 0;
  std::int64_t now_ = 1000;
};

TEST_F(VocabCommandsTest, AnalyzeRunsGivesUtf16OffsetsKeysAndStates) {
  run("vocab.setState", {{"text", "cat"}, {"lang", "en"}, {"state", "learning"}});
  run("vocab.setState", {{"text", "dog"}, {"lang", "en"}, {"state", "known"}});
  // "en-GB" is reduced to "en". The second run is an object without its own lang, so it takes the
  // top-level one.
  const json out =
      run("vocab.analyzeRuns",
          {{"lang", "en-GB"}, {"runs", {"😀 The cat, 42 cats.", {{"text", "Dog cat"}}}}});
  EXPECT_EQ(out["lang"], "en");
  const json& words = out["words"];
  auto word = [&](int i) { return words[i]["key"].get<std::string>(); };
  auto state = [&](int i) { return words[i]["state"].get<std::string>(); };
  // Run 0: "The" at 3..6 (the emoji is two code units), "cat" 7..10, "cats" 15..19;
  // the number is not a word.
  const json run0 = out["runs"][0];
  // Run 0 has three words and three values per word (start, end, word index), giving 9.
  ASSERT_EQ(run0.size(), 9u);
  EXPECT_EQ(run0[0], 3);
  EXPECT_EQ(run0[1], 6);
  EXPECT_EQ(word(run0[2]), "the");
  EXPECT_EQ(state(run0[2]), "new");
  EXPECT_EQ(run0[3], 7);
  EXPECT_EQ(word(run0[5]), "cat");
  EXPECT_EQ(state(run0[5]), "learning");
  EXPECT_EQ(run0[6], 15);
  EXPECT_EQ(run0[7], 19);
  EXPECT_EQ(word(run0[8]), "cats");
  // Run 1 shares the word table.
  const json run1 = out["runs"][1];
  ASSERT_EQ(run1.size(), 6u);
  EXPECT_EQ(word(run1[2]), "dog");
  EXPECT_EQ(state(run1[2]), "known");
  // Both runs point at the same index for "cat". The table holds the, cat, cats and dog once each,
  // giving 4 words.
  EXPECT_EQ(run1[5], run0[5]);
  EXPECT_EQ(words.size(), 4u);
}

// The page's binary form carries exactly what the JSON form does, in 16-bit
// values when they fit and 32-bit ones when an offset does not.
TEST_F(VocabCommandsTest, AnalyzeRunsBytesMatchTheJsonForm) {
  run("vocab.setState", {{"text", "cat"}, {"lang", "en"}, {"state", "learning"}});
  // 70000 leading spaces push the offsets past the 16-bit maximum of 65535, so this case needs
  // 4-byte values.
  const std::string longRun = std::string(70000, ' ') + "far cat";
  struct Case {
    json runs;
    std::uint32_t width;
  };
  const Case cases[] = {{{"😀 The cat, 42 cats.", "", "Dog cat"}, 2}, {{"The cat", longRun}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const json args = {{"lang", "en"}, {"runs", c.runs}};
    const json expected = run("vocab.analyzeRuns", args);
    json bytesArgs = args;
    bytesArgs["format"] = "bytes";
    const CommandOutput out = registry_.run("vocab.analyzeRuns", CommandInput{bytesArgs, {}});
    ASSERT_TRUE(out.bytes.has_value());
    const Bytes& b = *out.bytes;
    std::size_t at = 0;
    // Reads a little-endian unsigned value of the given width and advances at past it.
    auto read = [&](std::uint32_t width) {
      EXPECT_LE(at + width, b.size());
      std::uint32_t v = 0;
      for (std::uint32_t i = 0; i < width; ++i) v |= std::uint32_t(b[at + i]) << (8 * i);
      at += width;
      return v;
    };
    // The header is four 4-byte values (version, value width, run count), followed by one value
    // count per run.
    EXPECT_EQ(read(4), kAnalyzedRunsBytesVersion);
    EXPECT_EQ(read(4), c.width);
    const std::uint32_t runCount = read(4);
    ASSERT_EQ(runCount, c.runs.size());
    std::vector<std::uint32_t> counts;
    for (std::uint32_t i = 0; i < runCount; ++i) counts.push_back(read(4));
    json runs = json::array();
    for (std::uint32_t count : counts) {
      json values = json::array();
      for (std::uint32_t i = 0; i < count; ++i)
        values.push_back(static_cast<std::int32_t>(read(c.width)));
      runs.push_back(values);
    }
    EXPECT_EQ(runs, expected["runs"]);
    while (at % 4 != 0) EXPECT_EQ(b[at++], 0);
    // After zero padding to a multiple of 4 bytes, the rest of the buffer is the JSON word table
    // with lang and words.
    const json table =
        json::parse(std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.end()));
    EXPECT_EQ(table["lang"], expected["lang"]);
    EXPECT_EQ(table["words"], expected["words"]);
  }
  // Any format other than "json" or "bytes" is refused.
  EXPECT_EQ(errorCode("vocab.analyzeRuns", {{"runs", {"x"}}, {"format", "xml"}}),
            "invalid_argument");
}

TEST_F(VocabCommandsTest, StatesChangedHereArePaintedAtOnce) {
  auto catState = [&] {
    const json out = run("vocab.analyzeRuns", {{"lang", "en"}, {"runs", {"cat"}}});
    return out["words"][0]["state"].get<std::string>();
  };
  EXPECT_EQ(catState(), "new");
  // Analysis reads the current stored states, so this change shows in the very next call. "Cat"
  // folds to the key "cat".
  run("vocab.setState", {{"text", "Cat"}, {"lang", "en"}, {"state", "known"}});
  EXPECT_EQ(catState(), "known");
  // Removing the record sends the word back to the default state.
  run("vocab.remove", {{"key", vocabRecordKey("en", "cat")}});
  EXPECT_EQ(catState(), "new");
}

TEST_F(VocabCommandsTest, SetStateReportsChangesAndRaisesTheEvent) {
  const json out =
      run("vocab.setState", {{"text", "the cat and the dog"}, {"lang", ""}, {"state", "known"}});
  EXPECT_EQ(out["lang"], "en");
  EXPECT_EQ(out["changes"].size(), 4u);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(run("vocab.stateOf", {{"text", "Dog!"}, {"lang", "en"}}), "known");
  // Nothing to delete: no change, no event.
  run("vocab.setState", {{"text", "bird"}, {"lang", "en"}, {"state", "new"}});
  EXPECT_EQ(changes_, 1);
  // "old" names no state, and the missing lang is not what fails.
  EXPECT_EQ(errorCode("vocab.setState", {{"text", "x"}, {"state", "old"}}), "invalid_argument");
}

TEST_F(VocabCommandsTest, KeysWithTheSeparatorSurviveJson) {
  const std::string key = vocabRecordKey("en", "cat");
  run("vocab.putMany",
      {{"records",
        {{{"key", key}, {"targetLang", "en"}, {"lemmaKey", "cat"}, {"state", "known"}},
         {{"targetLang", "en"}, {"lemmaKey", "dog"}, {"state", "ignored"}}}}});
  const json all = run("vocab.loadByLang", {{"lang", "en"}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["key"].get<std::string>(), key);
  EXPECT_EQ(all[0]["key"].dump(), "\"en\\u0000cat\"");
  EXPECT_EQ(run("vocab.vocabRecordKey", {{"lang", "en"}, {"key", "cat"}}), key);
  EXPECT_TRUE(run("vocab.remove", {{"key", key}}));
  EXPECT_EQ(run("vocab.loadAll", json::object()).size(), 1u);
  // Only dog remains, and it is ignored, so all other counts are zero.
  EXPECT_EQ(run("vocab.stateCounts", {{"lang", "en"}}),
            (json{{"new", 0}, {"learning", 0}, {"known", 0}, {"ignored", 1}}));
  EXPECT_EQ(errorCode("vocab.put", {{"record", {{"targetLang", "en"}, {"state", "known"}}}}),
            "invalid_argument");
}

TEST_F(VocabCommandsTest, PureRules) {
  EXPECT_EQ(run("vocab.nextTapState", {{"state", "known"}}), "new");
  EXPECT_EQ(run("vocab.toggleIgnored", {{"state", "learning"}}), "ignored");
  EXPECT_EQ(run("vocab.isVocabState", {{"value", 3}}), false);
  // One of two entries is known, which gives 50 percent and one unknown.
  EXPECT_EQ(run("vocab.knownStats",
                {{"entries",
                  {{{"surface", "a"}, {"state", "known"}}, {{"surface", "b"}, {"state", "new"}}}}}),
            (json{{"total", 2}, {"known", 1}, {"learning", 0}, {"unknown", 1}, {"percent", 50}}));
  EXPECT_EQ(run("vocab.knownStats", {{"states", {"ignored"}}})["percent"], 0);
  EXPECT_EQ(run("vocab.lookupKey", {{"lang", "en"}, {"word", "Running"}}), "en running");
  EXPECT_EQ(run("vocab.isCapturableLookupQuery", {{"query", "two words"}}), false);
}

TEST_F(VocabCommandsTest, NothingIsCapturedWhilePassiveCaptureIsOff) {
  const json lookup = {{"lang", "en-US"}, {"headword", "Cat"}, {"sentence", "A cat."}};
  EXPECT_EQ(run("vocab.passiveCapture", json::object()), false);
  // With capture off the command returns null and nothing reaches the history.
  EXPECT_TRUE(run("vocab.captureLookup", lookup).is_null());
  EXPECT_TRUE(run("vocab.allLookups", json::object()).empty());
  passive_ = true;
  const json recorded = run("vocab.captureLookup", lookup);
  EXPECT_EQ(recorded["key"], "en cat");
  // Without a lang the look-up is filed under "und".
  EXPECT_EQ(run("vocab.captureLookup", {{"headword", "x"}})["lang"], "und");
  // Recording look-ups never raises the word-change event.
  EXPECT_EQ(changes_, 0);
}

TEST_F(VocabCommandsTest, HistoryIsNewestFirstAndResolvesIntoWordStates) {
  run("vocab.recordLookup", {{"lang", "en"}, {"headword", "Cats"}, {"lemma", "cat"}});
  now_ = 2000;
  // The headword "..." folds to an empty word, so the key is "en ".
  run("vocab.recordLookup", {{"lang", "en"}, {"headword", "..."}});
  now_ = 3000;
  const json list = run("vocab.allLookups", json::object());
  ASSERT_EQ(list.size(), 2u);
  // This look-up has the later lastAt, 2000, so it comes first.
  EXPECT_EQ(list[0]["key"], "en ");
  EXPECT_EQ(list[1]["key"], "en cat");

  const json resolved = run("vocab.resolveLookup", {{"key", "en cat"}, {"state", "known"}});
  EXPECT_EQ(resolved["change"]["key"], "cat");
  const json records = run("vocab.loadByLang", {{"lang", "en"}});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["displaySurface"], "Cats");
  // The record takes the headword as displaySurface, and createdAt is the clock at resolve time
  // (3000), not the look-up time.
  EXPECT_EQ(records[0]["createdAt"], 3000);
  // Writing a word state fires onChange once.
  EXPECT_EQ(changes_, 1);

  // A word without a key writes nothing but still leaves the history.
  EXPECT_TRUE(
      run("vocab.resolveLookup", {{"key", "en "}, {"state", "ignored"}})["change"].is_null());
  EXPECT_TRUE(run("vocab.allLookups", json::object()).empty());
  // The resolved entry is gone, so resolving it again finds nothing.
  EXPECT_EQ(errorCode("vocab.resolveLookup", {{"key", "en cat"}, {"state", "known"}}), "not_found");
  // "new" is refused before the key is looked up, so the unknown key gives invalid_argument, not
  // not_found.
  EXPECT_EQ(errorCode("vocab.resolveLookup", {{"key", "en x"}, {"state", "new"}}),
            "invalid_argument");
}

TEST_F(VocabCommandsTest, RemoveAndClearTheHistory) {
  run("vocab.recordLookup", {{"lang", "en"}, {"headword", "cat"}});
  run("vocab.recordLookup", {{"lang", "en"}, {"headword", "dog"}});
  // removeLookup returns true because the entry existed.
  EXPECT_TRUE(run("vocab.removeLookup", {{"key", "en cat"}}));
  EXPECT_EQ(run("vocab.allLookups", json::object()).size(), 1u);
  run("vocab.clearLookups", json::object());
  EXPECT_TRUE(run("vocab.allLookups", json::object()).empty());
}

}  // namespace
}  // namespace mirel::vocab
