// The library store's commands, registered by the library area.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/command_registry.h"
#include "core/command_test_support.h"
#include "core/error.h"
#include "core/library/library_commands.h"
#include "core/storage/database.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel::library {
namespace {

using nlohmann::json;

// Registers the library commands with no reader factory; these tests use only the store commands.
class LibraryStoreCommandsTest : public CommandsTest {
 protected:
  // storage and kv both open in the temporary directory; dir is declared first, so it exists
  // before them.
  LibraryStoreCommandsTest() : storage(dir.path()), kv(dir.path()) {
    registerLibraryCommands(registry_, storage, kv);
  }

  mirel::testing::TempDir dir;
  Storage storage;
  LocalSettings kv;
};

TEST_F(LibraryStoreCommandsTest, BooksRoundTrip) {
  run("library.putBook", {{"book", {{"hash", "h"}, {"title", "T"}, {"updatedAt", 1}}}});
  EXPECT_EQ(run("library.listBooks").size(), 1u);
  EXPECT_EQ(run("library.getBook", {{"hash", "h"}})["title"], "T");
  // An unknown hash answers null rather than not_found.
  EXPECT_TRUE(run("library.getBook", {{"hash", "x"}}).is_null());
  run("library.deleteBook", {{"hash", "h"}});
  EXPECT_TRUE(run("library.listBooks").empty());
}

TEST_F(LibraryStoreCommandsTest, FilesTravelAsRawBytesWithRanges) {
  // Ten ASCII digits, so the byte at offset n is the digit n.
  const Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The payload goes as raw bytes beside the JSON arguments; the answer reports its sha256,
  // matching hashBlob, and its size.
  json info = run("library.putFile", {{"key", "audio:h:0"}, {"type", "audio/mpeg"}}, data);
  EXPECT_EQ(info["sha256"], hashBlob(data));
  EXPECT_EQ(info["size"], 10);
  EXPECT_EQ(runBytes("library.getFile", {{"key", "audio:h:0"}}), data);
  // Offset 3 with length 4 returns bytes 3 through 6.
  EXPECT_EQ(runBytes("library.getFile", {{"key", "audio:h:0"}, {"offset", 3}, {"length", 4}}),
            (Bytes{'3', '4', '5', '6'}));
  EXPECT_EQ(run("library.fileInfo", {{"key", "audio:h:0"}})["type"], "audio/mpeg");
  EXPECT_EQ(run("library.cachedAudioKeys", {{"prefix", "audio:h:"}}), json({"audio:h:0"}));
  EXPECT_EQ(errorCode("library.getFile", {{"key", "nothing"}}), kNotFound);
  EXPECT_EQ(errorCode("library.getFile", {{"key", "audio:h:0"}, {"offset", -1}}), kInvalidArgument);
  // Offset 11 lies past the 10 stored bytes.
  EXPECT_EQ(errorCode("library.getFile", {{"key", "audio:h:0"}, {"offset", 11}}), kInvalidArgument);
}

// A stored entry that cannot be read is the database's damage, not the
// caller's mistake: the page must not be told its arguments were wrong.
TEST_F(LibraryStoreCommandsTest, ADamagedStoredFileEntryIsNotTheCallersFault) {
  run("library.putFile", {{"key", "audio:h:0"}, {"type", "audio/mpeg"}}, Bytes{'a'});
  // Opens the "mirel" database file directly and overwrites the value of every row in files,
  // giving size a string; one changed row confirms the only stored entry was hit.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(databaseFile(dir.path(), "mirel").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, R"(UPDATE files SET value = '{"sha256":"x","size":"ten"}')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_changes(raw), 1);
  sqlite3_close(raw);
  for (const char* command : {"library.fileInfo", "library.getFile"}) {
    // Both reading commands report the damage rather than invalid_argument.
    EXPECT_EQ(errorCode(command, {{"key", "audio:h:0"}}), kDatabaseDamaged) << command;
  }
}

TEST_F(LibraryStoreCommandsTest, BadArgumentsAreNamed) {
  EXPECT_EQ(errorCode("library.putBook", {{"book", "text"}}), kInvalidArgument);
  // A book must be an object with a hash, and getBook needs a hash argument.
  EXPECT_EQ(errorCode("library.putBook", {{"book", {{"title", "no hash"}}}}), kInvalidArgument);
  EXPECT_EQ(errorCode("library.getBook", json::object()), kInvalidArgument);
}

}  // namespace
}  // namespace mirel::library
