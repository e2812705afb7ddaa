#include "core/storage/local_settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

class LocalSettingsTest : public ::testing::Test {
 protected:
  LocalSettingsTest() : settings(dir.path()) { registerLocalSettingsCommands(registry, settings); }

  json call(const std::string& name, json args = json::object()) {
    return registry.run(name, {std::move(args), {}}).json;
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
  LocalSettings settings;
  CommandRegistry registry;
};

TEST_F(LocalSettingsTest, CommandsSetReadAndRemoveTexts) {
  EXPECT_EQ(call("prefs.getAll"), json::object());
  EXPECT_TRUE(call("prefs.set", {{"key", "mirel.theme"}, {"value", "\"dark\""}}).is_null());
  call("prefs.set", {{"key", "mirel:welcome-seen"}, {"value", "1"}});
  call("prefs.set", {{"key", "mirel.theme"}, {"value", "\"light\""}});
  EXPECT_EQ(call("prefs.getAll"),
            json({{"mirel.theme", "\"light\""}, {"mirel:welcome-seen", "1"}}));
  EXPECT_TRUE(call("prefs.remove", {{"key", "mirel.theme"}}).is_null());
  EXPECT_TRUE(call("prefs.remove", {{"key", "never-set"}}).is_null());
  EXPECT_EQ(call("prefs.getAll"), json({{"mirel:welcome-seen", "1"}}));
  EXPECT_EQ(settings.get("mirel:welcome-seen"), "1");
  EXPECT_EQ(settings.get("mirel.theme"), std::nullopt);
}

TEST_F(LocalSettingsTest, KeysAndValuesAreKeptExactly) {
  // Keys with colons, prefixes of each other, U+0000 and non-BMP text, and
  // an empty key and value, which the page's storage allows too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mirel:view-settings", "{\"a\":1}"},
      {"mirel:view-settings:abc", "{\"a\":2}"},
      {"", ""},
      {std::string("nul\0key", 7), std::string("v\0v", 3)},
      {"emoji 📚", "</script><script>alert(1)</script>"},
  };
  for (const auto& [key, value] : cases) call("prefs.set", {{"key", key}, {"value", value}});
  auto all = settings.getAll();
  ASSERT_EQ(all.size(), cases.size());
  for (const auto& [key, value] : cases) EXPECT_EQ(all.at(key), value) << key;
}

TEST_F(LocalSettingsTest, RefusesValuesThatAreNotTexts) {
  struct Case {
    const char* command;
    json args;
  };
  const std::vector<Case> cases = {
      {"prefs.set", {{"key", "k"}, {"value", 1}}},
      {"prefs.set", {{"key", "k"}, {"value", json::object()}}},
      {"prefs.set", {{"key", "k"}, {"value", nullptr}}},
      {"prefs.set", {{"key", "k"}}},
      {"prefs.set", {{"value", "v"}}},
      {"prefs.remove", {{"key", 3}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureCode(c.command, c.args), kInvalidArgument) << c.args.dump();
  }
  EXPECT_EQ(call("prefs.getAll"), json::object());
}

TEST_F(LocalSettingsTest, ValuesSurviveANewStoreAndAnotherProcess) {
  settings.set("mirel.theme", "\"dark\"");
  // Written by a child that ends without any clean-up, as a killed process would.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LocalSettings other(dir.path());
    other.set("mirel:ai", "{\"provider\":\"x\"}");
    _exit(other.get("mirel.theme") == "\"dark\"" ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  LocalSettings reopened(dir.path());
  EXPECT_EQ(reopened.getAll(),
            (std::map<std::string, std::string>{{"mirel.theme", "\"dark\""},
                                                {"mirel:ai", "{\"provider\":\"x\"}"}}));
  EXPECT_EQ(settings.get("mirel:ai"), "{\"provider\":\"x\"}");
}

TEST_F(LocalSettingsTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        call("prefs.set", {{"key", "k" + std::to_string(t) + "-" + std::to_string(i)},
                           {"value", std::to_string(i)}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(settings.getAll().size(), 200u);
}

TEST_F(LocalSettingsTest, SnapshotIsAJsonObjectOfTexts) {
  settings.set("a", "1");
  EXPECT_EQ(localSettingsSnapshot(settings), json({{"a", "1"}}));
  EXPECT_EQ(localSettingsDatabaseSchema().name.rfind("mirel", 0), 0u);
}

}  // namespace
}  // namespace mirel
