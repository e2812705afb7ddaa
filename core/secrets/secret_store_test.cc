/*
 * Tests the secrets commands over a MemorySecretStore. It runs a set, overwrite, read, remove and
 * status sequence, and checks that arguments which are not texts are refused.
 */
#include "core/secrets/secret_store.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace mirel {
namespace {

using nlohmann::json;

class SecretCommandsTest : public ::testing::Test {
 protected:
  // registry is declared after store, so it is destroyed first and the commands never outlive the
  // store they refer to.
  SecretCommandsTest() { registerSecretCommands(registry, store); }
  json call(const std::string& name, json args = json::object()) {
    return registry.run(name, {std::move(args), {}}).json;
  }
  MemorySecretStore store;
  CommandRegistry registry;
};

TEST_F(SecretCommandsTest, SetGetRemoveAndStatus) {
  EXPECT_TRUE(call("secrets.get", {{"key", "mirel:readwise:token"}}).is_null());
  EXPECT_TRUE(call("secrets.set", {{"key", "mirel:readwise:token"}, {"value", "t0k"}}).is_null());
  call("secrets.set", {{"key", "mirel:webdav:cred"}, {"value", "{\"password\":\"p\"}"}});
  call("secrets.set", {{"key", "mirel:readwise:token"}, {"value", "t1k"}});
  EXPECT_EQ(call("secrets.get", {{"key", "mirel:readwise:token"}}), "t1k");
  // Reading the store directly shows that the commands write to this same object.
  EXPECT_EQ(store.get("mirel:webdav:cred"), "{\"password\":\"p\"}");
  call("secrets.remove", {{"key", "mirel:readwise:token"}});
  // Removing an unknown key must not throw.
  call("secrets.remove", {{"key", "never"}});
  EXPECT_TRUE(call("secrets.get", {{"key", "mirel:readwise:token"}}).is_null());
  EXPECT_EQ(call("secrets.status"), json({{"persistent", false}}));
}

TEST_F(SecretCommandsTest, RefusesArgumentsThatAreNotTexts) {
  const std::vector<std::pair<const char*, json>> cases = {
      {"secrets.get", json::object()},
      {"secrets.get", {{"key", 1}}},
      {"secrets.set", {{"key", "k"}}},
      {"secrets.set", {{"key", "k"}, {"value", json::array()}}},
      {"secrets.remove", {{"key", nullptr}}},
  };
  for (const auto& [name, args] : cases) {
    try {
      registry.run(name, {args, {}});
      // Reached only if the call returned instead of throwing.
      ADD_FAILURE() << name << " " << args.dump();
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), kInvalidArgument) << name;
    }
  }
  // None of the refused set calls stored anything under "k".
  EXPECT_FALSE(store.get("k"));
}

}  // namespace
}  // namespace mirel
