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

TEST_F(StorageCommandsTest, Stats) {
  EXPECT_EQ(failureCode("stats.addSession", {{"session", 5}}), kInvalidArgument);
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
