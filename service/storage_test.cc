/*
 * Exercises openStorage and the SQLite backend on files in temporary directories, one file per
 * test. The tests cover insert, replace and remove across collections, byte-wise prefix listing
 * with limits, quote and wildcard characters, reopening, the WAL journal mode and an empty
 * collection. A table of bad URLs checks the error code of each case and that no message echoes a
 * password.
 */
#include "service/storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ostream>

#include "core/error.h"
#include "service/test_support.h"

namespace mirel::service {
namespace {

using nlohmann::json;
using testing_support::TempDir;

// Reduces a listing to its keys, in order, for the comparisons below.
std::vector<std::string> keys(const std::vector<StoredDocument>& documents) {
  std::vector<std::string> out;
  for (const auto& document : documents) out.push_back(document.key);
  return out;
}

TEST(Storage, PutGetRemove) {
  TempDir dir;
  auto storage = openStorage((dir.path() / "s.db").string());
  EXPECT_EQ(storage->get("books", "a"), std::nullopt);
  storage->put("books", "a", {{"title", "Erste"}});
  storage->put("books", "a", {{"title", "Zweite"}});  // replaces
  storage->put("notes", "a", json::array({1, 2}));    // same key, other collection
  EXPECT_EQ(storage->get("books", "a"), json({{"title", "Zweite"}}));
  EXPECT_EQ(storage->get("notes", "a"), json::array({1, 2}));
  EXPECT_TRUE(storage->remove("books", "a"));
  EXPECT_FALSE(storage->remove("books", "a"));
  EXPECT_EQ(storage->get("books", "a"), std::nullopt);
  EXPECT_EQ(storage->get("notes", "a"), json::array({1, 2}));
}

TEST(Storage, ListsByPrefixInKeyOrderWithLimit) {
  TempDir dir;
  auto storage = openStorage("sqlite:" + (dir.path() / "s.db").string());
  for (const char* key : {"user:2:b", "user:1:b", "user:1:a", "user:10:a", "other", "user_1"}) {
    storage->put("rows", key, {{"k", key}});
  }
  EXPECT_EQ(keys(storage->list("rows", "user:1:", 10)),
            (std::vector<std::string>{"user:1:a", "user:1:b"}));
  // Byte order: '0' sorts before ':'.
  EXPECT_EQ(keys(storage->list("rows", "user:1", 10)),
            (std::vector<std::string>{"user:10:a", "user:1:a", "user:1:b"}));
  // With an empty prefix every key matches, and a limit of 2 keeps "other" (since 'o' < 'u') and
  // "user:10:a" (since '0' < ':').
  EXPECT_EQ(keys(storage->list("rows", "", 2)), (std::vector<std::string>{"other", "user:10:a"}));
  EXPECT_TRUE(storage->list("rows", "user:1", 0).empty());
  EXPECT_TRUE(storage->list("missing", "", 10).empty());
  // Wildcards of LIKE in a prefix are plain characters.
  EXPECT_EQ(keys(storage->list("rows", "user_", 10)), (std::vector<std::string>{"user_1"}));
  // '%' is compared as a plain byte, and no key begins with it.
  EXPECT_TRUE(storage->list("rows", "%", 10).empty());
  auto listed = storage->list("rows", "other", 1);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].document, json({{"k", "other"}}));
  // updatedAt comes from the wall clock, so a real write gives a positive value.
  EXPECT_GT(listed[0].updatedAt, 0);
}

TEST(Storage, HostileTextIsStoredVerbatim) {
  TempDir dir;
  auto storage = openStorage((dir.path() / "s.db").string());
  // The key, the collection and the value travel only as bound parameters, so the quotes are
  // stored as text and the table survives.
  std::string key = "x'); DROP TABLE documents; --";
  storage->put("c'\"", key, {{"v", "'\"\\"}});
  EXPECT_EQ(storage->get("c'\"", key), json({{"v", "'\"\\"}}));
  EXPECT_EQ(keys(storage->list("c'\"", "x'", 5)), std::vector<std::string>{key});
}

TEST(Storage, PersistsAcrossReopenAndMigratesOnce) {
  TempDir dir;
  // The path is absolute, so the URL gets three slashes; openStorage strips "sqlite:" and then
  // "//".
  std::string url = "sqlite://" + (dir.path() / "s.db").string();  // sqlite:///abs/path
  // The temporary storage is destroyed at the end of this statement, which closes its connection
  // before the file is reopened.
  openStorage(url)->put("c", "k", 42);
  auto reopened = openStorage(url);
  reopened->migrate();  // again: nothing to do
  EXPECT_EQ(reopened->get("c", "k"), json(42));
}

TEST(Storage, UsesWriteAheadLogging) {
  TempDir dir;
  auto path = dir.path() / "s.db";
  auto storage = openStorage(path.string());
  sqlite3* db = nullptr;
  // A separate connection reads the journal mode that the file itself records, which shows that
  // WAL was persisted rather than just set on the service's connection.
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(Storage, RefusesEmptyCollection) {
  TempDir dir;
  auto storage = openStorage((dir.path() / "s.db").string());
  EXPECT_THROW(storage->put("", "k", 1), mirel::Error);
}

struct UrlCase {
  std::string url;
  std::string code;
};

// gtest prints only the URL for each case in the test names and failure output.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class OpenStorageFails : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenStorageFails, WithCode) {
  try {
    openStorage(GetParam().url);
    FAIL() << "opened " << GetParam().url;
  } catch (const mirel::Error& error) {
    EXPECT_EQ(error.code(), GetParam().code);
    // Each message, including the storage one for the last case whose path holds "secretpw", must
    // be free of the URL's text.
    EXPECT_EQ(std::string(error.what()).find("secretpw"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenStorageFails,
    ::testing::Values(UrlCase{"postgres://u:secretpw@db/mirel", "not_available"},
                      UrlCase{"postgresql://u:secretpw@db/mirel", "not_available"},
                      UrlCase{"mysql://u:secretpw@db/mirel", "invalid_argument"},
                      UrlCase{"", "invalid_argument"}, UrlCase{"sqlite:", "invalid_argument"},
                      UrlCase{"/nonexistent-dir-mirel/secretpw/s.db", "storage"}));

TEST(Storage, PostgresMessageIsExact) {
  try {
    openStorage("postgres://localhost/mirel");
    FAIL() << "postgres must not open";
  } catch (const mirel::Error& error) {
    EXPECT_STREQ(error.what(), "the PostgreSQL backend is not available in this build yet");
  }
}

}  // namespace
}  // namespace mirel::service
