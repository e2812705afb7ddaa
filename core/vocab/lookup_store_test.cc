/*
 * Tests LookupStore against a real database in a temporary folder. The database is opened through
 * a LazyDatabase that retries a failed open, and the store reaches it through the fixture's
 * callback on every call. The cases check that repeated look-ups of one word fold into a single
 * record, that keys keep words and languages apart, that removal and clearing work, and that a
 * failed open is tried again by the next call.
 */
#include "core/vocab/lookup_store.h"

#include <gtest/gtest.h>

#include "core/storage/lazy_database.h"
#include "core/storage/test_util.h"

namespace mirel::vocab {
namespace {

class LookupStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  LazyDatabase db_{dir_.path(), *findDatabaseSchema(kLookupsDatabase),
                   LazyDatabase::OnFailure::kRetry};
  // The store calls this lambda on each operation, so db_ must be declared before store_: members
  // are built in declaration order, and the callback needs a live db_.
  LookupStore store_{[this]() -> Database& { return db_.get(); }};
};

TEST_F(LookupStoreTest, TwoLookupsOfAWordMakeOneRecord) {
  store_.recordLookup({"en", "Running", "", "She was running.", "h1", ""}, 1000);
  // This folds to the same key as "Running", so it merges into that record. The count becomes 2,
  // the headword takes the newer spelling, and the empty sentence keeps the first one.
  const auto merged = store_.recordLookup({"en", "running", "", "", "", "epubcfi(/6/2)"}, 2000);
  EXPECT_EQ(merged.count, 2);
  const auto all = store_.allLookups();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], merged);
  EXPECT_EQ(all[0].headword, "running");
  EXPECT_EQ(all[0].sentence, "She was running.");
  EXPECT_EQ(all[0].firstAt, 1000);
  EXPECT_EQ(all[0].lastAt, 2000);
}

TEST_F(LookupStoreTest, WordsOfOneLanguageStayApart) {
  store_.recordLookup({"en", "cat", "", "", "", ""}, 1);
  store_.recordLookup({"en", "dog", "", "", "", ""}, 2);
  store_.recordLookup({"de", "cat", "", "", "", ""}, 3);
  EXPECT_EQ(store_.allLookups().size(), 3u);
  // Keys are the language, a space and the folded word, so "dog" in English is found as "en dog".
  EXPECT_EQ(store_.get("en dog")->headword, "dog");
}

TEST_F(LookupStoreTest, RemoveAndClear) {
  store_.recordLookup({"en", "cat", "", "", "", ""}, 1);
  store_.recordLookup({"en", "dog", "", "", "", ""}, 2);
  EXPECT_TRUE(store_.removeLookup("en cat"));
  // A second removal of the same key finds nothing and returns false.
  EXPECT_FALSE(store_.removeLookup("en cat"));
  EXPECT_EQ(store_.allLookups().size(), 1u);
  store_.clear();
  EXPECT_TRUE(store_.allLookups().empty());
}

TEST_F(LookupStoreTest, AFailedOpenIsTriedAgain) {
  testing::TempDir other;
  const auto file = other.path() / "blocker";
  testing::writeAll(file, "x");  // a file where the data folder should be
  LazyDatabase db(file, *findDatabaseSchema(kLookupsDatabase), LazyDatabase::OnFailure::kRetry);
  LookupStore store([&]() -> Database& { return db.get(); });
  // A plain file sits where the data folder should be, so the open throws.
  EXPECT_ANY_THROW(store.allLookups());
  std::filesystem::remove(file);
  // With a directory in place, the retrying LazyDatabase opens on the next call, and the same
  // store then works.
  std::filesystem::create_directories(file);
  EXPECT_TRUE(store.allLookups().empty());
}

}  // namespace
}  // namespace mirel::vocab
