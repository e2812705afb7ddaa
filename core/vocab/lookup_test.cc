/*
 * Tests the pure look-up helpers, none of which touches storage. They cover key folding, merging
 * an input into a new or stored record, the rule for which dictionary queries may be recorded, the
 * newest-first sort and the JSON round trip.
 */
#include "core/vocab/lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace mirel::vocab {
namespace {

TEST(LookupKey, FoldsTheWordAsWordKeysDo) {
  struct Case {
    const char* lang;
    const char* word;
    const char* want;
  } cases[] = {
      {"en", "Running", "en running"},
      {"en", "running", "en running"},
      {"en", "«Hello!»", "en hello"},
      {"ja", "東京", "ja 東京"},
      {"fr", "l'homme", "fr l'homme"},
      {"en", "...", "en "},
      {"und", "", "und "},
  };
  // Case and the punctuation around a word are dropped, while the inner apostrophe of "l'homme"
  // stays. A word made only of punctuation, or an empty one, still yields the language followed by
  // a space.
  for (const auto& c : cases) EXPECT_EQ(lookupKey(c.lang, c.word), c.want) << c.word;
}

TEST(ApplyLookup, NewRecordKeepsOnlyGivenFields) {
  LookupInput in{"en", "Running", "", "She was running.", "", ""};
  // nullopt means no stored record, so the result is fresh: count 1 and both timestamps set to
  // now. Empty optional input fields stay absent rather than becoming empty strings.
  const LookupRecord r = applyLookup(std::nullopt, in, 1000);
  EXPECT_EQ(r.key, "en running");
  EXPECT_EQ(r.headword, "Running");
  EXPECT_FALSE(r.lemma.has_value());
  EXPECT_EQ(r.sentence, "She was running.");
  EXPECT_FALSE(r.bookHash.has_value());
  EXPECT_FALSE(r.cfi.has_value());
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.firstAt, 1000);
  EXPECT_EQ(r.lastAt, 1000);
}

TEST(ApplyLookup, LemmaChoosesTheKey) {
  LookupInput in{"en", "ran", "run", "", "", ""};
  // When a lemma is given, the key folds the lemma instead of the headword, so "ran" with lemma
  // "run" files under "en run".
  EXPECT_EQ(applyLookup(std::nullopt, in, 1).key, "en run");
}

TEST(ApplyLookup, ExistingRecordCountsAndKeepsWhatTheInputLacks) {
  LookupInput first{"en", "Running", "", "She was running.", "abc", "epubcfi(/6/2)"};
  const LookupRecord r1 = applyLookup(std::nullopt, first, 1000);
  LookupInput second{"en", "running", "run", "", "", "epubcfi(/6/4)"};
  // r1 is passed as the stored record. The count goes from 1 to 2, firstAt stays 1000 and lastAt
  // becomes 2000. The key stays r1's "en running" even though the input now has a lemma. Non-empty
  // input fields (headword, lemma, cfi) replace the old values, and empty ones (bookHash,
  // sentence) keep them.
  const LookupRecord r2 = applyLookup(r1, second, 2000);
  EXPECT_EQ(r2.key, r1.key);
  EXPECT_EQ(r2.headword, "running");
  EXPECT_EQ(r2.count, 2);
  EXPECT_EQ(r2.firstAt, 1000);
  EXPECT_EQ(r2.lastAt, 2000);
  EXPECT_EQ(r2.lemma, "run");
  EXPECT_EQ(r2.sentence, "She was running.");  // an empty sentence keeps the old one
  EXPECT_EQ(r2.bookHash, "abc");
  EXPECT_EQ(r2.cfi, "epubcfi(/6/4)");
}

TEST(IsCapturableLookupQuery, LengthAndWhiteSpace) {
  struct Case {
    std::string query;
    bool want;
  } cases[] = {
      {"cat", true},
      {"  cat  ", true},
      {std::string(60, 'a'), true},
      {std::string(61, 'a'), false},
      {" " + std::string(60, 'a') + " ", true},
      {"two words", false},
      {"tab\tword", false},
      {"", false},
      {"   ", false},
      {"東京", true},
      // 30 astral characters are 60 UTF-16 code units, 31 are 62.
      {[] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += "😀";
         return s;
       }(),
       true},
      {[] {
         std::string s;
         for (int i = 0; i < 31; ++i) s += "😀";
         return s;
       }(),
       false},
      {"no\u00A0break", false},
  };
  // Spaces around the query are trimmed before measuring. Any inner white space, a tab or a
  // no-break space included, rejects the query, as does an empty or all-space one. The limit is 60
  // UTF-16 code units, so 60 ASCII letters pass and 61 fail.
  for (const auto& c : cases) EXPECT_EQ(isCapturableLookupQuery(c.query), c.want) << c.query;
}

TEST(SortLookups, NewestFirstAndStableForEqualTimes) {
  std::vector<LookupRecord> list(4);
  const char* keys[] = {"a", "b", "c", "d"};
  // Keys a and c share lastAt 5. Newest first gives b (9), then a and c in input order, then d
  // (1), so "bacd" also proves the sort is stable.
  const std::int64_t times[] = {5, 9, 5, 1};
  for (int i = 0; i < 4; ++i) {
    list[i].key = keys[i];
    list[i].lastAt = times[i];
  }
  sortLookups(list);
  std::string order;
  for (const auto& r : list) order += r.key;
  EXPECT_EQ(order, "bacd");
}

TEST(LookupJson, RoundTripsAndLeavesEmptyFieldsOut) {
  LookupInput in{"de", "Haus", "", "", "hash", ""};
  const LookupRecord r = applyLookup(std::nullopt, in, 42);
  const auto j = toJson(r);
  // The sentence was empty in the input, so toJson leaves the field out instead of writing an
  // empty string.
  EXPECT_FALSE(j.contains("sentence"));
  EXPECT_EQ(j["bookHash"], "hash");
  EXPECT_EQ(lookupFromJson(j), r);
  // An object holding only a headword lacks required fields, so it yields nullopt rather than a
  // partial record.
  EXPECT_FALSE(lookupFromJson(nlohmann::json{{"headword", "x"}}).has_value());
}

}  // namespace
}  // namespace mirel::vocab
