/*
 * Tests the storage layer end to end: the schema catalogue, Database::open on new, older, newer,
 * damaged and foreign files, upgrades blocked by a connection in the same process or in another
 * process, rollback of a failed write, and the Store operations on keys, prefix ranges, indexes
 * and stored records. The helpers read each file with plain SQLite, apart from the code under
 * test, to check the version, application id and schema objects it wrote. Error codes are compared
 * by running a callable and catching the Error it throws.
 */
#include "core/storage/database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "core/error.h"
#include "core/storage/store.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

// Runs fn and returns the code of the Error it throws, copying the message out when asked. Only
// Error is caught, so any other exception type still propagates to the test.
std::string errorCode(const std::function<void()>& fn, std::string* message = nullptr) {
  try {
    fn();
  } catch (const Error& error) {
    if (message) *message = error.what();
    return error.code();
  }
  // An empty code means fn returned normally, so a test expecting a code fails and shows "".
  return "";
}

// The tables and indexes of a database file, read with plain SQLite.
std::set<std::string> schemaObjects(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // Each row reads "table:name" or "index:name", so tests can check for an object with a single
  // count.
  sqlite3_prepare_v2(db, "SELECT type || ':' || name FROM sqlite_master", -1, &stmt, nullptr);
  std::set<std::string> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::int64_t pragma(const std::filesystem::path& file, const char* name) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, (std::string("PRAGMA ") + name).c_str(), -1, &stmt, nullptr);
  std::int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

TEST(Catalogue, NamesAndBlockedMessages) {
  std::set<std::string> names;
  for (const auto& schema : databaseCatalogue()) {
    // rfind with position 0 only looks for a match starting at index 0, so it returns 0 exactly
    // when the name begins with "mirel".
    EXPECT_EQ(schema.name.rfind("mirel", 0), 0u) << schema.name;
    // insert reports false in .second for a name seen before, which catches duplicate entries.
    EXPECT_TRUE(names.insert(schema.name).second) << schema.name;
    if (schema.name == "mirel-sync") {
      EXPECT_FALSE(schema.blockedMessage);
    } else {
      ASSERT_TRUE(schema.blockedMessage) << schema.name;
      EXPECT_TRUE(schema.blockedMessage->ends_with("upgrade blocked by another tab"));
    }
  }
  EXPECT_EQ(names.size(), 19u);
  EXPECT_EQ(databaseCatalogue().front().name, "mirel");
  EXPECT_EQ(*findDatabaseSchema("mirel-srs")->blockedMessage,
            "Mirel SRS store upgrade blocked by another tab");
  EXPECT_EQ(findDatabaseSchema("mirel-dubbing"), nullptr);
}

TEST(Database, EveryCatalogueEntryOpensWithItsStoresAndIndexes) {
  testing::TempDir dir;
  for (const auto& schema : databaseCatalogue()) {
    // All schemas share one directory; databaseFile gives each name its own file.
    auto db = Database::open(dir.path(), schema);
    const auto file = databaseFile(dir.path(), schema.name);
    EXPECT_EQ(pragma(file, "user_version"), schema.version) << schema.name;
    EXPECT_EQ(pragma(file, "application_id"), kMirelApplicationId);
    auto objects = schemaObjects(file);
    for (const auto& store : schema.stores) {
      EXPECT_TRUE(objects.count("table:" + store.name)) << schema.name << "/" << store.name;
      for (const auto& index : store.indexes) {
        EXPECT_TRUE(objects.count("index:" + indexObjectName(store, index)))
            << schema.name << "/" << index.name;
      }
    }
    // Every store takes a record and gives it back.
    for (const auto& store : schema.stores) {
      json record = {{"value", 1}};
      // A store with a key path takes the key from the record, so the field is set to "k". A store
      // without one gets "k" passed to put separately.
      if (!store.keyPath.empty()) record[store.keyPath] = "k";
      db->write([&](Transaction& txn) {
        if (store.keyPath.empty()) {
          txn.store(store.name).put("k", record);
        } else {
          txn.store(store.name).put(record);
        }
      });
      // read returns whatever the lambda returns, here the optional record.
      auto back = db->read([&](Transaction& txn) { return txn.store(store.name).get("k"); });
      ASSERT_TRUE(back) << schema.name << "/" << store.name;
      EXPECT_EQ(*back, record);
    }
  }
  // WAL mode is recorded in the file.
  sqlite3* raw = nullptr;
  // WAL is kept in the file, so a fresh connection outside Database reports it.
  sqlite3_open(databaseFile(dir.path(), "mirel").c_str(), &raw);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

// Built from the current mirel-srs schema so that only the version, the last store and the last
// index of the second store differ.
DatabaseSchema olderSrs() {
  // Version 1 of a database: fewer stores and indexes than today's.
  DatabaseSchema schema = *findDatabaseSchema("mirel-srs");
  schema.version = 1;
  schema.stores.pop_back();             // no "audio" store yet
  schema.stores[1].indexes.pop_back();  // no "byNote" on cards yet
  return schema;
}

TEST(Database, UpgradeCreatesWhatIsMissingAndKeepsRecords) {
  testing::TempDir dir;
  const json card = {{"id", "c1"}, {"lang", "de"}, {"noteId", "n1"}, {"due", 5}};
  {
    auto old = Database::open(dir.path(), olderSrs());
    old->write([&](Transaction& txn) { txn.store("cards").put(card); });
  }
  auto db = Database::open(dir.path(), *findDatabaseSchema("mirel-srs"));
  const auto file = databaseFile(dir.path(), "mirel-srs");
  EXPECT_EQ(pragma(file, "user_version"), 2);
  auto objects = schemaObjects(file);
  EXPECT_TRUE(objects.count("table:audio"));
  // The index is checked under its file name: store name, two underscores, index name.
  EXPECT_TRUE(objects.count("index:cards__byNote"));
  db->read([&](Transaction& txn) {
    EXPECT_EQ(txn.store("cards").get("c1"), card);
    // The new index covers the records that were there before it.
    auto byNote = txn.store("cards").getAllByIndex("byNote", "n1");
    ASSERT_EQ(byNote.size(), 1u);
    EXPECT_EQ(byNote[0], card);
  });
}

TEST(Database, UpgradeBlockedByAnotherHolderFailsWithTheDatabaseMessage) {
  testing::TempDir dir;
  // Held for the whole test, so the upgrading open below finds another connection still at version
  // 1.
  auto holder = Database::open(dir.path(), olderSrs());  // another connection at version 1
  std::string message;
  EXPECT_EQ(
      errorCode([&] { Database::open(dir.path(), *findDatabaseSchema("mirel-srs")); }, &message),
      "upgrade_blocked");
  // The message is the schema's blockedMessage, the same text checked in the catalogue test.
  EXPECT_EQ(message, "Mirel SRS store upgrade blocked by another tab");
  // Nothing was changed; once the holder is gone the upgrade goes through.
  EXPECT_EQ(pragma(databaseFile(dir.path(), "mirel-srs"), "user_version"), 1);
  // Releasing the holder is all it takes for the same open to succeed.
  holder.reset();
  EXPECT_NO_THROW(Database::open(dir.path(), *findDatabaseSchema("mirel-srs")));
}

TEST(Database, UpgradeBlockedByAnotherProcess) {
  testing::TempDir dir;
  // ready tells the parent that the child holds the database; closing the write end of done tells
  // the child to exit, because its read then returns end of file.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds the database at version 1 until the parent says it is done.
    ::close(ready[0]);
    ::close(done[1]);
    // The child opens its own connection, so the lock is held by another process rather than by
    // this one.
    auto holder = Database::open(dir.path(), olderSrs());
    char byte = 1;
    // _exit ends the forked copy without running destructors or the test framework's exit
    // handlers; exit code 2 marks a failed signal.
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    ::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  // Blocks until the child has opened version 1, so the upgrade below cannot run before the holder
  // exists.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  std::string message;
  EXPECT_EQ(
      errorCode([&] { Database::open(dir.path(), *findDatabaseSchema("mirel-srs")); }, &message),
      "upgrade_blocked");
  EXPECT_EQ(message, "Mirel SRS store upgrade blocked by another tab");
  ::close(done[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 0 means the child opened, signalled and was released normally.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once the child has exited, nothing holds version 1 and the upgrade goes through.
  EXPECT_NO_THROW(Database::open(dir.path(), *findDatabaseSchema("mirel-srs")));
  ::close(ready[0]);
}

TEST(Database, HoldersAtTheSameVersionShareTheDatabase) {
  testing::TempDir dir;
  const auto& schema = *findDatabaseSchema("mirel-vocab");
  auto first = Database::open(dir.path(), schema);
  // Two connections at the same version do not block each other, and a committed write through one
  // is visible through the other.
  auto second = Database::open(dir.path(), schema);
  first->write([](Transaction& txn) { txn.store("words").put(json{{"key", "a"}}); });
  EXPECT_TRUE(second->read([](Transaction& txn) { return txn.store("words").get("a"); }));
}

TEST(Database, NewerFileIsRefused) {
  testing::TempDir dir;
  DatabaseSchema newer = *findDatabaseSchema("mirel-fonts");
  newer.version = 7;
  // The returned connection is a temporary that is destroyed at the end of this statement, so it
  // no longer holds the file when the older schema opens it.
  Database::open(dir.path(), newer);
  EXPECT_EQ(errorCode([&] { Database::open(dir.path(), *findDatabaseSchema("mirel-fonts")); }),
            "version_error");
}

TEST(Database, DamagedOrForeignFilesAreReportedAndLeftUntouched) {
  // The 16-byte SQLite header, including its terminating NUL, which the explicit length keeps,
  // followed by 4,080 filler bytes for 4,096 in all: a file that passes a header check but cannot
  // be read.
  std::string validHeaderGarbage = std::string("SQLite format 3\0", 16) + std::string(4080, '\x5a');
  struct Case {
    const char* name;
    std::string bytes;
    const char* code;
  } cases[] = {
      {"not a database", "this is a text file, not a database\n", "database_damaged"},
      {"too short", "SQLite", "database_damaged"},
      {"header then garbage", validHeaderGarbage, "database_damaged"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto file = databaseFile(dir.path(), "mirel");
    // Each case gets a fresh directory, so one case's file cannot affect the next.
    testing::writeAll(file, c.bytes);
    std::string message;
    EXPECT_EQ(
        errorCode([&] { Database::open(dir.path(), *findDatabaseSchema("mirel")); }, &message),
        c.code)
        << c.name;
    // The message has to name the database, so the user can tell which file is damaged.
    EXPECT_NE(message.find("mirel"), std::string::npos) << message;
    // A byte-for-byte comparison proves that open neither repaired, truncated nor replaced the
    // file.
    EXPECT_EQ(testing::readAll(file), c.bytes) << c.name;
  }

  // A healthy SQLite file of another program.
  testing::TempDir dir;
  const auto file = databaseFile(dir.path(), "mirel");
  sqlite3* raw = nullptr;
  // A valid SQLite file with a table of its own, made outside Database::open.
  sqlite3_open(file.c_str(), &raw);
  sqlite3_exec(raw, "CREATE TABLE other (x); INSERT INTO other VALUES (1);", nullptr, nullptr,
               nullptr);
  sqlite3_close(raw);
  const std::string before = testing::readAll(file);
  EXPECT_EQ(errorCode([&] { Database::open(dir.path(), *findDatabaseSchema("mirel")); }),
            "database_foreign");
  // A foreign file is refused without being changed.
  EXPECT_EQ(testing::readAll(file), before);
}

TEST(Database, FailedTransactionRollsBack) {
  testing::TempDir dir;
  auto db = Database::open(dir.path(), *findDatabaseSchema("mirel-lookups"));
  // The put and the throw happen in the same transaction; the original exception type reaches the
  // caller.
  EXPECT_THROW(db->write([](Transaction& txn) {
    txn.store("lookups").put(json{{"key", "a"}});
    throw std::runtime_error("abort");
  }),
               std::runtime_error);
  // A count of 0 shows the put was rolled back with the transaction.
  EXPECT_EQ(db->read([](Transaction& txn) { return txn.store("lookups").count(); }), 0u);
}

// Each test gets a fresh directory holding the main and SRS databases.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainDb = Database::open(dir.path(), *findDatabaseSchema("mirel"));
    srs = Database::open(dir.path(), *findDatabaseSchema("mirel-srs"));
  }
  // dir is declared before the databases, so members are destroyed in reverse order and the
  // connections close before the directory is removed.
  testing::TempDir dir;
  std::unique_ptr<Database> mainDb;
  std::unique_ptr<Database> srs;
};

TEST_F(StoreTest, KeysKeepU0000AndColons) {
  // Built with an explicit length so the embedded NUL stays part of the key.
  const std::string nul("a\0b", 3);
  const std::vector<std::string> keys = {"a",   nul, std::string("a\0", 2),
                                         "a:b", "",  "\xF0\x9F\x93\x96"};
  mainDb->write([&](Transaction& txn) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      txn.store("files").put(keys[i], json{{"i", i}});
    }
  });
  mainDb->read([&](Transaction& txn) {
    auto files = txn.store("files");
    // Six distinct records prove no two keys collapsed: "a" against "a\0", or NUL against the end
    // of the key.
    EXPECT_EQ(files.count(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto record = files.get(keys[i]);
      ASSERT_TRUE(record) << i;
      EXPECT_EQ((*record)["i"], i);
    }
    auto all = files.getAllKeys();
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
              std::set<std::string>(keys.begin(), keys.end()));
  });
}

TEST_F(StoreTest, PrefixRangeEndsAtTheColon) {
  // The prefix "audio:abc:" has to take keys continuing with NUL and with high non-ASCII bytes. It
  // must leave out "audio:abc" (too short), "audio:abc;" (';' is the byte after ':'),
  // "audio:abcd:0" and "audio:ab:0".
  const std::vector<std::string> keys = {"audio:abc:0",
                                         "audio:abc:1",
                                         "audio:abc:10",
                                         "audio:abcd:0",
                                         "audio:ab:0",
                                         "audio:abc",
                                         "audio:abc;",
                                         std::string("audio:abc:\0", 11),
                                         "audio:abc:\xEF\xBF\xBF"};
  mainDb->write([&](Transaction& txn) {
    for (const auto& key : keys) txn.store("files").put(key, json::object());
  });
  auto inRange = mainDb->read([](Transaction& txn) {
    return txn.store("files").getAllKeys(KeyRange::prefix("audio:abc:"));
  });
  // The keys come back in byte order: NUL sorts before "0", "1" before "10", and high bytes last.
  EXPECT_EQ(inRange,
            (std::vector<std::string>{std::string("audio:abc:\0", 11), "audio:abc:0", "audio:abc:1",
                                      "audio:abc:10", "audio:abc:\xEF\xBF\xBF"}));
  auto removed = mainDb->write([](Transaction& txn) {
    return txn.store("files").removeRange(KeyRange::prefix("audio:abc:"));
  });
  // removeRange returns the number of records removed: the 5 keys listed above out of 9.
  EXPECT_EQ(removed, 5u);
  auto left = mainDb->read([](Transaction& txn) { return txn.store("files").getAllKeys(); });
  EXPECT_EQ(left,
            (std::vector<std::string>{"audio:ab:0", "audio:abc", "audio:abc;", "audio:abcd:0"}));
}

TEST_F(StoreTest, IndexesFindRecordsAndUniqueIndexRefusesDuplicates) {
  srs->write([](Transaction& txn) {
    auto cards = txn.store("cards");
    cards.put(json{{"id", "1"}, {"lang", "de"}, {"noteId", "n"}});
    cards.put(json{{"id", "2"}, {"lang", "fr"}, {"noteId", "n"}});
    // A number and a missing lang test that index values keep their JSON type and that an absent
    // field is simply not indexed.
    cards.put(json{{"id", "3"}, {"lang", 5}});
    cards.put(json{{"id", "4"}});  // no lang: not in the index
    txn.store("notes").put(json{{"id", "n1"}, {"dedupKey", "d"}});
  });
  srs->read([](Transaction& txn) {
    auto cards = txn.store("cards");
    EXPECT_EQ(cards.getAllKeysByIndex("byLang", "de"), std::vector<std::string>{"1"});
    // The number 5 finds the record whose lang is the number 5.
    EXPECT_EQ(cards.getAllKeysByIndex("byLang", 5), std::vector<std::string>{"3"});
    // Records under the same index value come back in key order.
    EXPECT_EQ(cards.getAllKeysByIndex("byNote", "n"), (std::vector<std::string>{"1", "2"}));
  });
  // Replacing a record moves it in the index.
  srs->write([](Transaction& txn) {
    txn.store("cards").put(json{{"id", "1"}, {"lang", "fr"}, {"noteId", "n"}});
  });
  // After the replacement, record "1" is found under "fr" together with "2".
  EXPECT_EQ(srs->read([](Transaction& txn) {
    return txn.store("cards").getAllKeysByIndex("byLang", "fr");
  }),
            (std::vector<std::string>{"1", "2"}));

  EXPECT_EQ(errorCode([&] {
              srs->write([](Transaction& txn) {
                // A different note with the same dedupKey breaks the unique index, and the whole
                // write fails with "constraint".
                txn.store("notes").put(json{{"id", "n2"}, {"dedupKey", "d"}});
              });
            }),
            "constraint");
  // The note that held the key is still there; the same note may be replaced.
  EXPECT_TRUE(srs->read([](Transaction& txn) { return txn.store("notes").get("n1"); }));
  EXPECT_NO_THROW(srs->write([](Transaction& txn) {
    txn.store("notes").put(json{{"id", "n1"}, {"dedupKey", "d"}, {"text", "x"}});
  }));
}

TEST_F(StoreTest, RecordWithoutTextKeyIsRefused) {
  // Each record lacks a text key: the key field is missing, is a number, or the record is not an
  // object at all.
  for (const json& record : {json{{"title", "x"}}, json{{"hash", 5}}, json::array(), json("s")}) {
    EXPECT_EQ(errorCode([&] {
                mainDb->write([&](Transaction& txn) { txn.store("books").put(record); });
              }),
              kInvalidArgument)
        << record.dump();
  }
}

TEST_F(StoreTest, DamagedRecordIsReportedNotGuessed) {
  std::string deep;
  // 100,000 nested objects around 1: valid JSON, but too deep to parse back.
  for (int i = 0; i < 100'000; ++i) deep += R"({"a":)";
  deep += "1" + std::string(100'000, '}');
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(databaseFile(dir.path(), "mirel").c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(raw, "INSERT INTO books (key, value) VALUES (?1, ?2)", -1, &stmt, nullptr),
      SQLITE_OK);
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"bb", "{broken"},
                                   std::pair<std::string, std::string>{"deep", deep}}) {
    // The row is written past the Store API, with the key bound as a blob and the value as text.
    // SQLITE_TRANSIENT makes SQLite copy both buffers.
    sqlite3_bind_blob(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    // reset lets the one prepared statement insert the second row.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  // get must report the row as damaged, not return an empty or partly parsed record.
  for (const char* key : {"bb", "deep"}) {
    EXPECT_EQ(
        errorCode([&] { mainDb->read([&](Transaction& txn) { txn.store("books").get(key); }); }),
        "record_damaged")
        << key;
  }
}

TEST_F(StoreTest, RecordTooDeepToReadBackIsRefused) {
  json nested = 1;
  // After 512 wraps the value is 512 objects deep.
  for (int i = 0; i < 512; ++i) nested = json{{"a", std::move(nested)}};
  // {hash, deep: nested} is one level deeper than `nested`.
  EXPECT_EQ(errorCode([&] {
              mainDb->write([&](Transaction& txn) {
                // The wrapper makes it 513 levels, one beyond what can be read back, so put
                // refuses it.
                txn.store("books").put(json{{"hash", "h"}, {"deep", nested}});
              });
            }),
            kInvalidArgument);
  EXPECT_NO_THROW(mainDb->write([&](Transaction& txn) {
    // nested["a"] is 511 levels, and with the wrapper 512 are accepted and can be read back.
    txn.store("books").put(json{{"hash", "h"}, {"deep", nested["a"]}});
  }));
  EXPECT_TRUE(mainDb->read([](Transaction& txn) { return txn.store("books").get("h"); }));
}

}  // namespace
}  // namespace mirel
