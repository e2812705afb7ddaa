/*
 * Tests for the collection, rating and review store functions, each run against a LocalSettings
 * kept in a fresh temporary directory. Every change function returns the whole updated list or
 * map, so the tests read results straight from the return value and then compare them with a fresh
 * load. Stored values that cannot be read are expected to be copied aside under the key plus
 * kDamagedSuffix and reported once. Write failures are forced with SQLite triggers and must
 * surface as kIoError while earlier data stays intact.
 */
#include "core/library/collections.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel::library {
namespace {

class CollectionsTest : public ::testing::Test {
 protected:
  // Declared before kv_ on purpose: members are built in declaration order, so the directory
  // exists before kv_ reads its path.
  testing::TempDir dir_;
  LocalSettings kv_{dir_.path()};
};

TEST_F(CollectionsTest, CreateTrimsAndRefusesBlankNames) {
  EXPECT_TRUE(createCollection(kv_, " \t\u3000 ", 1).empty());
  EXPECT_TRUE(createCollection(kv_, "\xE3\x80\x80", 1).empty());  // ideographic space
  // Trailing and leading spaces are trimmed, 1000 becomes createdAt, and "h1" is the first book of
  // the new collection.
  auto list = createCollection(kv_, "  Favourites ", 1000, "h1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Favourites");
  EXPECT_EQ(list[0].bookHashes, (std::vector<std::string>{"h1"}));
  EXPECT_EQ(list[0].createdAt, 1000);
  // Only the id's length, 36 characters, is checked, not its content.
  EXPECT_EQ(list[0].id.size(), 36u);
  // The returned list must equal what a fresh load reads back, so nothing exists only in memory.
  EXPECT_EQ(loadCollections(kv_), list);
}

TEST_F(CollectionsTest, ToggleTwiceRemovesAgainAndRenameKeepsBooks) {
  auto id = createCollection(kv_, "A", 1)[0].id;
  // Toggling appends a missing hash at the end and removes one that is present, as the next two
  // checks show.
  EXPECT_EQ(toggleInCollection(kv_, id, "h1")[0].bookHashes, (std::vector<std::string>{"h1"}));
  EXPECT_EQ(toggleInCollection(kv_, id, "h2")[0].bookHashes,
            (std::vector<std::string>{"h1", "h2"}));
  EXPECT_EQ(toggleInCollection(kv_, id, "h1")[0].bookHashes, (std::vector<std::string>{"h2"}));
  // A blank new name is refused silently: the old name "A" stays.
  EXPECT_EQ(renameCollection(kv_, id, "   ")[0].name, "A");
  EXPECT_EQ(renameCollection(kv_, id, " B ")[0].name, "B");
  EXPECT_EQ(loadCollections(kv_)[0].bookHashes, (std::vector<std::string>{"h2"}));
  // Deleting the only collection leaves an empty list.
  EXPECT_TRUE(deleteCollection(kv_, id).empty());
}

TEST_F(CollectionsTest, RemoveBookEverywhere) {
  auto a = createCollection(kv_, "A", 1, "h")[0].id;
  auto list = createCollection(kv_, "B", 2, "h");
  toggleInCollection(kv_, a, "other");
  list = removeBookEverywhere(kv_, "h");
  // A (createdAt 1) comes before B (createdAt 2); A keeps "other", B loses its only book.
  EXPECT_EQ(list[0].bookHashes, (std::vector<std::string>{"other"}));
  EXPECT_TRUE(list[1].bookHashes.empty());
  EXPECT_EQ(loadCollections(kv_), list);
}

TEST_F(CollectionsTest, LoadDropsMalformedEntries) {
  // Only the first entry is well formed; the second has a numeric id, the third no name, the
  // fourth a string for bookHashes, and 7 is not an object.
  kv_.set(kCollectionsKey,
          R"([{"id":"1","name":"ok","bookHashes":["a",3],"createdAt":5},
              {"id":2,"name":"x","bookHashes":[]},
              {"id":"3","bookHashes":[]},
              {"id":"4","name":"y","bookHashes":"a"}, 7])");
  auto list = loadCollections(kv_);
  ASSERT_EQ(list.size(), 1u);
  // The non-string hash 3 is dropped from the surviving entry instead of dropping the whole entry.
  EXPECT_EQ(list[0].bookHashes, (std::vector<std::string>{"a"}));
}

// Returns the code of a thrown Error, or "" when the change succeeds; other exception types
// propagate to the test.
std::string errorCodeOf(const std::function<void()>& change) {
  try {
    change();
  } catch (const Error& e) {
    return e.code();
  }
  return "";
}

// The keys that start with `key` + kDamagedSuffix, with their values.
std::vector<std::string> keptAside(LocalSettings& kv, const std::string& key) {
  std::vector<std::string> values;
  for (const auto& [k, v] : kv.getAll()) {
    // A prefix match, so the test does not depend on what follows the suffix in the aside key.
    if (k.starts_with(key + kDamagedSuffix)) values.push_back(v);
  }
  return values;
}

// Each case stores text that is not JSON or JSON of the wrong shape (an object where a list is
// expected, an array where a map is expected, a bare string).
TEST_F(CollectionsTest, UnreadableStoredValueIsKeptAsideNeverOverwritten) {
  struct Case {
    const char* key;
    const char* stored;
    std::function<void(LocalSettings&)> change;
    std::function<std::size_t(LocalSettings&)> sizeAfter;
  };
  const std::vector<Case> cases = {
      {kCollectionsKey, "not json", [](LocalSettings& kv) { createCollection(kv, "A", 1); },
       [](LocalSettings& kv) { return loadCollections(kv).size(); }},
      {kCollectionsKey, R"({"id":"1"})", [](LocalSettings& kv) { createCollection(kv, "A", 1); },
       [](LocalSettings& kv) { return loadCollections(kv).size(); }},
      {kRatingsKey, R"({"a":5,)", [](LocalSettings& kv) { setRating(kv, "b", 3); },
       [](LocalSettings& kv) { return loadRatings(kv).size(); }},
      {kRatingsKey, "[5]", [](LocalSettings& kv) { setRating(kv, "b", 3); },
       [](LocalSettings& kv) { return loadRatings(kv).size(); }},
      {kReviewsKey, "\"text\"", [](LocalSettings& kv) { setReview(kv, "b", "Fine"); },
       [](LocalSettings& kv) { return loadReviews(kv).size(); }},
  };
  for (const auto& c : cases) {
    // A new directory per case keeps aside copies from one case out of the next case's count.
    testing::TempDir dir;
    LocalSettings kv(dir.path());
    kv.set(c.key, c.stored);
    EXPECT_EQ(errorCodeOf([&] { c.change(kv); }), kDatabaseDamaged) << c.stored;
    // Exactly one copy is kept aside, holding the stored text unchanged.
    EXPECT_EQ(keptAside(kv, c.key), std::vector<std::string>{c.stored}) << c.stored;
    // Said once: the next change starts from empty and keeps the damaged copy.
    EXPECT_EQ(errorCodeOf([&] { c.change(kv); }), "") << c.stored;
    // The second change wrote one entry into an empty store.
    EXPECT_EQ(c.sizeAfter(kv), 1u) << c.stored;
    EXPECT_EQ(keptAside(kv, c.key).size(), 1u) << c.stored;
  }
}

// Makes every later write fail and checks that the error is raised and the previous values
// survive.
TEST_F(CollectionsTest, FailedWriteIsReportedNotIgnored) {
  auto id = createCollection(kv_, "A", 1, "h1")[0].id;
  setRating(kv_, "h1", 4);
  {
    sqlite3* raw = nullptr;
    // Opens the same database file as kv_ from outside it, so the triggers below apply to kv_'s
    // writes.
    ASSERT_EQ(sqlite3_open((dir_.path() / "mirel-local-settings.sqlite").c_str(), &raw), SQLITE_OK);
    std::vector<std::string> tables;
    sqlite3_exec(
        raw, "SELECT name FROM sqlite_master WHERE type = 'table'",
        [](void* out, int, char** values, char**) {
          // values[0] is the single selected column, the table name; returning 0 lets sqlite3_exec
          // go on to the next row.
          static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
          return 0;
        },
        &tables, nullptr);
    ASSERT_FALSE(tables.empty());
    for (const auto& table : tables) {
      for (const char* event : {"INSERT", "UPDATE"}) {
        // The trigger name joins event and table so each of the two triggers per table is
        // distinct; RAISE(ABORT) fails the statement.
        std::string sql = std::string("CREATE TRIGGER \"full_") + event + table + "\" BEFORE " +
                          event + " ON \"" + table +
                          "\" BEGIN SELECT RAISE(ABORT, 'disk full'); END";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
      }
    }
    sqlite3_close(raw);
  }
  EXPECT_EQ(errorCodeOf([&] { toggleInCollection(kv_, id, "h2"); }), kIoError);
  EXPECT_EQ(errorCodeOf([&] { setRating(kv_, "h2", 2); }), kIoError);
  EXPECT_EQ(errorCodeOf([&] { setReview(kv_, "h2", "Nice"); }), kIoError);
  // Reads still work because the triggers fire only on INSERT and UPDATE; the failed toggle left
  // the list as it was.
  EXPECT_EQ(loadCollections(kv_)[0].bookHashes, (std::vector<std::string>{"h1"}));
  EXPECT_EQ(loadRatings(kv_), (std::map<std::string, int>{{"h1", 4}}));
}

TEST_F(CollectionsTest, OrderAfterRemoteRowsIsCreatedThenId) {
  // Sorted by createdAt, then id on ties: c (1), then a and b (both 2) by id.
  std::vector<Collection> list = {{"b", "x", {}, 2}, {"c", "x", {}, 1}, {"a", "x", {}, 2}};
  orderCollections(list);
  EXPECT_EQ(list[0].id, "c");
  EXPECT_EQ(list[1].id, "a");
  EXPECT_EQ(list[2].id, "b");
  EXPECT_EQ(collectionReplicaId("c"), "collection:c");
  EXPECT_EQ(ratingReplicaId("h"), "rating:h");
  EXPECT_EQ(reviewReplicaId("h"), "review:h");
}

TEST_F(CollectionsTest, RatingsOutsideOneToFiveAreRefusedOrDropped) {
  EXPECT_EQ(setRating(kv_, "h", 4).at("h"), 4);
  // Only 1 to 5 are accepted; 0, 6 and -1 each throw.
  for (int bad : {0, 6, -1}) {
    EXPECT_THROW(setRating(kv_, "h", bad), Error) << bad;
  }
  // nullopt removes the rating, leaving an empty map.
  EXPECT_TRUE(setRating(kv_, "h", std::nullopt).empty());
  kv_.set(kRatingsKey, R"({"a":3,"b":0,"c":2.5,"d":"4","e":5,"f":9})");
  auto r = loadRatings(kv_);
  // Loading drops 0 and 9 (out of range), 2.5 (not an integer) and "4" (a string).
  EXPECT_EQ(r, (std::map<std::string, int>{{"a", 3}, {"e", 5}}));
}

TEST_F(CollectionsTest, BlankReviewRemovesAndHugeReviewIsRefused) {
  EXPECT_EQ(setReview(kv_, "h", "Lovely.").at("h"), "Lovely.");
  // A review that is only white space removes the stored one.
  EXPECT_TRUE(setReview(kv_, "h", " \n ").empty());
  try {
    setReview(kv_, "h", std::string(2 * 1024 * 1024, 'x'));
    FAIL() << "a review of megabytes was stored";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "review_too_long");
  }
  // Empty because the blank review removed "h" and the huge one was never stored.
  EXPECT_TRUE(loadReviews(kv_).empty());
}

TEST_F(CollectionsTest, ForgetRatingAndReview) {
  setRating(kv_, "h", 2);
  setRating(kv_, "k", 3);
  setReview(kv_, "h", "meh");
  // Only "h" is forgotten; "k" keeps its rating.
  forgetBookRatingAndReview(kv_, "h");
  EXPECT_EQ(loadRatings(kv_), (std::map<std::string, int>{{"k", 3}}));
  EXPECT_TRUE(loadReviews(kv_).empty());
}

}  // namespace
}  // namespace mirel::library
