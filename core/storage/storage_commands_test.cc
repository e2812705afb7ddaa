/*
 * Runs the storage commands through a registry fixture and checks their outputs and argument
 * errors.
 */
#include "core/storage/storage_commands.h"

#include <gtest/gtest.h>

#include "core/command_test_support.h"
#include "core/error.h"
#include "core/storage/hash.h"

namespace mirel {
namespace {

using nlohmann::json;

class StorageCommandsTest : public CommandsTest {
 protected:
  StorageCommandsTest() { registerStorageCommands(registry_); }
};

TEST_F(StorageCommandsTest, Helpers) {
  EXPECT_EQ(run("storage.formatBytes", {{"bytes", 1536}}), "1.5 KB");
  EXPECT_TRUE(run("storage.formatBytes", {{"bytes", 0}}).is_null());
  EXPECT_TRUE(run("storage.formatBytes").is_null());
  // A numeric string is not accepted as a number: the argument is rejected rather than parsed.
  EXPECT_EQ(errorCode("storage.formatBytes", {{"bytes", "1536"}}), kInvalidArgument);
  EXPECT_EQ(run("storage.sha256Hex", {{"text", "abc"}}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This is the same digest as sha256Hex of "abc", since text is hashed as its UTF-8 bytes.
  EXPECT_EQ(run("storage.hashBlob", json::object(), Bytes{'a', 'b', 'c'}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace mirel
