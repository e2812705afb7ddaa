/*
 * Runs VocabStore against a real database in a temporary folder, opened with the registered schema
 * for the vocab database. The tests cover row layout and key order, the writing rule over
 * selections, language normalisation, the first-word rule of readState, JSON validation, and the
 * error of a blocked upgrade.
 */
#include "core/vocab/vocab_store.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/storage/lazy_database.h"
#include "core/storage/store.h"
#include "core/storage/test_util.h"

namespace mirel::vocab {
namespace {

class VocabStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Declared after dir_ so the folder exists before the database, and store_ after it so its
  // callback finds db_.
  LazyDatabase db_{dir_.path(), *findDatabaseSchema(kVocabDatabase)};
  VocabStore store_{[this]() -> Database& { return db_.get(); }};

  // Uses the word key as the display surface and one timestamp for both createdAt and updatedAt.
  static VocabRecord word(std::string lang, std::string key, VocabState state,
                          std::int64_t at = 1) {
    return {vocabRecordKey(lang, key), lang, key, key, state, at, at};
  }
};

TEST_F(VocabStoreTest, TwoWordsOfALanguageStayTwoRows) {
  store_.put(word("en", "cat", VocabState::kKnown));
  store_.put(word("en", "dog", VocabState::kLearning));
  store_.put(word("de", "hund", VocabState::kKnown));
  const auto en = store_.loadByLang("en");
  ASSERT_EQ(en.size(), 2u);
  // Rows come back ordered by key, and "en\0cat" sorts before "en\0dog".
  EXPECT_EQ(en[0].key, std::string("en\0cat", 6));
  EXPECT_EQ(en[1].key, std::string("en\0dog", 6));
  EXPECT_EQ(en[1].state, VocabState::kLearning);
  EXPECT_EQ(store_.loadAll().size(), 3u);
  // The key as SQLite holds it: the whole blob, separator included.
  const auto stored = db_.get().read([](Transaction& txn) {
    std::vector<std::string> keys;
    auto stmt = txn.prepare(
        "SELECT length(key) FROM " +
        storeTableName(*findDatabaseSchema(kVocabDatabase)->findStore("words")) + " ORDER BY key");
    while (stmt.step()) keys.push_back(std::to_string(stmt.integer(0)));
    return keys;
  });
  // Sorted by key, "de\0hund" comes first with 2+1+4 = 7 bytes, and the two "en" keys have 6. The
  // separator is therefore stored in the key.
  EXPECT_EQ(stored, (std::vector<std::string>{"7", "6", "6"}));
}

TEST_F(VocabStoreTest, GetPutManyAndRemove) {
  store_.putMany(
      {word("fr", "chat", VocabState::kKnown), word("fr", "chien", VocabState::kIgnored)});
  EXPECT_EQ(store_.get(vocabRecordKey("fr", "chien"))->state, VocabState::kIgnored);
  EXPECT_FALSE(store_.get(vocabRecordKey("fr", "")).has_value());
  EXPECT_TRUE(store_.remove(vocabRecordKey("fr", "chat")));
  EXPECT_FALSE(store_.remove(vocabRecordKey("fr", "chat")));  // absent: no error
  EXPECT_EQ(store_.loadByLang("fr").size(), 1u);
  EXPECT_TRUE(store_.loadByLang("xx").empty());
}

TEST_F(VocabStoreTest, MarkingASelectionWritesEachDistinctWordOnce) {
  // "en-US" is stored under "en", "The" and "the" share one key, and the full stop is not
  // countable.
  const auto changes = store_.writeStates("The cat and the dog.", "en-US", VocabState::kKnown, 100);
  std::vector<std::string> keys;
  for (const auto& c : changes) keys.push_back(c.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"the", "cat", "and", "dog"}));
  // The surface keeps the case of the first occurrence.
  EXPECT_EQ(changes[0].displaySurface, "The");
  const auto records = store_.loadByLang("en");
  ASSERT_EQ(records.size(), 4u);
  for (const auto& r : records) {
    EXPECT_EQ(r.state, VocabState::kKnown);
    EXPECT_EQ(r.createdAt, 100);
  }
}

TEST_F(VocabStoreTest, MarkingAgainKeepsTheFirstCreationTime) {
  store_.writeStates("cat", "en", VocabState::kLearning, 100);
  // "Cat" maps to the same key as "cat", so the record is updated: createdAt stays 100, updatedAt
  // becomes 200, and the surface becomes "Cat".
  store_.writeStates("Cat", "en", VocabState::kKnown, 200);
  const auto r = store_.get(vocabRecordKey("en", "cat"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, VocabState::kKnown);
  EXPECT_EQ(r->createdAt, 100);
  EXPECT_EQ(r->updatedAt, 200);
  EXPECT_EQ(r->displaySurface, "Cat");
}

TEST_F(VocabStoreTest, NewDeletesTheRecordAndSucceedsWithoutOne) {
  // Setting "new" on a word without a record is not an error and reports no change.
  EXPECT_TRUE(store_.writeStates("cat", "en", VocabState::kNew, 1).empty());
  store_.writeStates("cat", "en", VocabState::kKnown, 1);
  const auto changes = store_.writeStates("cat", "en", VocabState::kNew, 2);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].state, VocabState::kNew);
  EXPECT_TRUE(store_.loadAll().empty());
}

// Each case covers one normalisation rule: punctuation and guillemets are trimmed, "" and "auto"
// fall back to "en", region subtags are dropped, Cyrillic is lower-cased, and the apostrophe stays
// inside the French key.
TEST_F(VocabStoreTest, LanguageRulesOfTheWritingRule) {
  struct Case {
    const char* text;
    const char* lang;
    const char* recordLang;
    const char* key;
  } cases[] = {
      {"  «Hello!»  ", "", "en", "hello"}, {"Hello", "auto", "en", "hello"},
      {"Hello", "de", "de", "hello"},      {"東京", "ja-JP", "ja", "東京"},
      {"Привет", "ru", "ru", "привет"},    {"l'homme", "fr", "fr", "l'homme"},
  };
  for (const auto& c : cases) {
    store_.writeStates(c.text, c.lang, VocabState::kLearning, 1);
    EXPECT_TRUE(store_.get(vocabRecordKey(c.recordLang, c.key)).has_value()) << c.text;
    EXPECT_EQ(store_.readState(c.text, c.lang), VocabState::kLearning) << c.text;
  }
  // Nothing countable means nothing is written.
  EXPECT_TRUE(store_.writeStates("... 42 !", "en", VocabState::kKnown, 1).empty());
}

TEST_F(VocabStoreTest, ReadStateTakesTheFirstCountableWord) {
  store_.writeStates("dog", "en", VocabState::kIgnored, 1);
  // "12" has no letter, so "dog" is the first keyed word, and its ignored state is returned.
  EXPECT_EQ(store_.readState("12, dog cat", "en"), VocabState::kIgnored);
  EXPECT_EQ(store_.readState("cat dog", "en"), VocabState::kNew);
  EXPECT_EQ(store_.readState("...", "en"), VocabState::kNew);
}

TEST_F(VocabStoreTest, RecordsFromJsonNeedAStoredState) {
  // These are rejected in turn for a "new" state, a misspelt state, and a missing targetLang.
  EXPECT_FALSE(vocabRecordFromJson({{"targetLang", "en"}, {"lemmaKey", "a"}, {"state", "new"}}));
  EXPECT_FALSE(vocabRecordFromJson({{"targetLang", "en"}, {"lemmaKey", "a"}, {"state", "knwn"}}));
  EXPECT_FALSE(vocabRecordFromJson({{"lemmaKey", "a"}, {"state", "known"}}));
  auto r = vocabRecordFromJson({{"targetLang", "en"}, {"lemmaKey", "a"}, {"state", "known"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key, vocabRecordKey("en", "a"));
  // A record written by toJson reads back equal, including the built key.
  EXPECT_EQ(vocabRecordFromJson(toJson(*r)), r);
}

TEST_F(VocabStoreTest, AnUpgradeBlockedByAnotherHolderNamesTheStore) {
  // Another connection holds the file at an older version than this one wants.
  auto older = *findDatabaseSchema(kVocabDatabase);
  // holder keeps the file open at the current version while a second open asks for a newer one.
  auto holder = Database::open(dir_.path(), older);
  auto newer = older;
  newer.version = older.version + 1;
  try {
    Database::open(dir_.path(), newer);
    FAIL() << "the upgrade went through";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "upgrade_blocked");
    EXPECT_STREQ(e.what(), "Mirel vocab store upgrade blocked by another tab");
  }
}

}  // namespace
}  // namespace mirel::vocab
