#include "core/storage/storage_commands.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/storage/hash.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

class StorageCommandsTest : public ::testing::Test {
 protected:
  StorageCommandsTest() : storage(dir.path()) { registerStorageCommands(registry, storage); }

  json call(const std::string& name, json args = json::object(), Bytes bytes = {}) {
    return registry.run(name, {std::move(args), std::move(bytes)}).json;
  }
  Bytes callBytes(const std::string& name, json args) {
    auto out = registry.run(name, {std::move(args), {}});
    EXPECT_TRUE(out.bytes);
    return out.bytes.value_or(Bytes{});
  }
  std::string failureCode(const std::string& name, json args) {
    try {
      registry.run(name, {std::move(args), {}});
    } catch (const Error& error) {
      return error.code();
    }
    return "";
  }

  testing::TempDir dir;
  Storage storage;
  CommandRegistry registry;
};

TEST_F(StorageCommandsTest, BooksRoundTrip) {
  call("library.putBook", {{"book", {{"hash", "h"}, {"title", "T"}, {"updatedAt", 1}}}});
  EXPECT_EQ(call("library.listBooks").size(), 1u);
  EXPECT_EQ(call("library.getBook", {{"hash", "h"}})["title"], "T");
  EXPECT_TRUE(call("library.getBook", {{"hash", "x"}}).is_null());
  call("library.deleteBook", {{"hash", "h"}});
  EXPECT_TRUE(call("library.listBooks").empty());
}

TEST_F(StorageCommandsTest, FilesTravelAsRawBytesWithRanges) {
  const Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  json info = call("library.putFile", {{"key", "audio:h:0"}, {"type", "audio/mpeg"}}, data);
  EXPECT_EQ(info["sha256"], hashBlob(data));
  EXPECT_EQ(info["size"], 10);
  EXPECT_EQ(callBytes("library.getFile", {{"key", "audio:h:0"}}), data);
  EXPECT_EQ(callBytes("library.getFile", {{"key", "audio:h:0"}, {"offset", 3}, {"length", 4}}),
            (Bytes{'3', '4', '5', '6'}));
  EXPECT_EQ(call("library.fileInfo", {{"key", "audio:h:0"}})["type"], "audio/mpeg");
  EXPECT_EQ(call("library.cachedAudioKeys", {{"prefix", "audio:h:"}}), json({"audio:h:0"}));
  EXPECT_EQ(failureCode("library.getFile", {{"key", "nothing"}}), kNotFound);
  EXPECT_EQ(failureCode("library.getFile", {{"key", "audio:h:0"}, {"offset", -1}}),
            kInvalidArgument);
  EXPECT_EQ(failureCode("library.getFile", {{"key", "audio:h:0"}, {"offset", 11}}),
            kInvalidArgument);
}

TEST_F(StorageCommandsTest, BadArgumentsAreNamed) {
  EXPECT_EQ(failureCode("library.putBook", {{"book", "text"}}), kInvalidArgument);
  EXPECT_EQ(failureCode("library.putBook", {{"book", {{"title", "no hash"}}}}), kInvalidArgument);
  EXPECT_EQ(failureCode("library.getBook", json::object()), kInvalidArgument);
  EXPECT_EQ(failureCode("settings.save", {{"record", 5}}), kInvalidArgument);
}

TEST_F(StorageCommandsTest, SettingsAndStats) {
  call("settings.setDeviceTraits", {{"coarsePointer", true}, {"preferredLanguage", "ja"}});
  EXPECT_EQ(call("settings.defaults")["openBookInNewWindow"], false);
  EXPECT_EQ(call("settings.update", {{"partial", {{"locale", "de"}}}})["locale"], "de");
  EXPECT_EQ(call("settings.load")["locale"], "de");
  EXPECT_FALSE(call("settings.getFlag", {{"name", "legacyModules"}}));
  call("settings.setFlag", {{"name", "legacyModules"}});
  EXPECT_TRUE(call("settings.getFlag", {{"name", "legacyModules"}}));
  json id = call("settings.deviceIdentity");
  EXPECT_EQ(call("settings.deviceIdentity"), id);

  json session = {{"id", "s1"}, {"bookHash", "h"}, {"activeMs", 10}};
  EXPECT_EQ(call("stats.addSession", {{"session", session}}), true);
  EXPECT_EQ(call("stats.bookSessions", {{"hash", "h"}}), json::array({session}));
  EXPECT_EQ(call("stats.deleteBookSessions", {{"hash", "h"}}), 1);
}

TEST_F(StorageCommandsTest, Helpers) {
  EXPECT_EQ(call("storage.formatBytes", {{"bytes", 1536}}), "1.5 KB");
  EXPECT_TRUE(call("storage.formatBytes", {{"bytes", 0}}).is_null());
  EXPECT_TRUE(call("storage.formatBytes").is_null());
  EXPECT_EQ(call("storage.sha256Hex", {{"text", "abc"}}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(call("storage.hashBlob", json::object(), Bytes{'a', 'b', 'c'}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace mirel
