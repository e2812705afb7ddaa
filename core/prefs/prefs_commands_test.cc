/*
 * Tests the prefs commands against a LocalSettings in a temporary folder. It covers set, read and
 * remove round trips, exact storage of unusual keys and values, refusal of non-text arguments, and
 * concurrent writes from several threads.
 */
#include "core/prefs/prefs_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/command_test_support.h"
#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel::prefs {
namespace {

using nlohmann::json;

class PrefsCommandsTest : public CommandsTest {
 protected:
  PrefsCommandsTest() : settings(dir.path()) { registerPrefsCommands(registry_, settings); }

  // Declared before `settings`, so the folder exists when the constructor passes its path to
  // LocalSettings.
  testing::TempDir dir;
  LocalSettings settings;
};

TEST_F(PrefsCommandsTest, CommandsSetReadAndRemoveTexts) {
  EXPECT_EQ(run("prefs.getAll"), json::object());
  // The value is stored as given: "\"dark\"" stays a quoted text and is not parsed as JSON.
  EXPECT_TRUE(run("prefs.set", {{"key", "mirel.theme"}, {"value", "\"dark\""}}).is_null());
  run("prefs.set", {{"key", "mirel:welcome-seen"}, {"value", "1"}});
  run("prefs.set", {{"key", "mirel.theme"}, {"value", "\"light\""}});
  EXPECT_EQ(run("prefs.getAll"), json({{"mirel.theme", "\"light\""}, {"mirel:welcome-seen", "1"}}));
  EXPECT_TRUE(run("prefs.remove", {{"key", "mirel.theme"}}).is_null());
  // Removing a key that was never set is not an error.
  EXPECT_TRUE(run("prefs.remove", {{"key", "never-set"}}).is_null());
  EXPECT_EQ(run("prefs.getAll"), json({{"mirel:welcome-seen", "1"}}));
  EXPECT_EQ(settings.get("mirel:welcome-seen"), "1");
  EXPECT_EQ(settings.get("mirel.theme"), std::nullopt);
}

TEST_F(PrefsCommandsTest, KeysAndValuesAreKeptExactly) {
  // Keys with colons, prefixes of each other, U+0000 and non-BMP text, and
  // an empty key and value, which the page's storage allows too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mirel:view-settings", "{\"a\":1}"},
      {"mirel:view-settings:abc", "{\"a\":2}"},
      {"", ""},
      {std::string("nul\0key", 7), std::string("v\0v", 3)},
      {"emoji 📚", "</script><script>alert(1)</script>"},
  };
  for (const auto& [key, value] : cases) run("prefs.set", {{"key", key}, {"value", value}});
  auto all = settings.getAll();
  // Equal sizes show that no two keys, such as the prefix pair, collapsed into one.
  ASSERT_EQ(all.size(), cases.size());
  for (const auto& [key, value] : cases) EXPECT_EQ(all.at(key), value) << key;
}

TEST_F(PrefsCommandsTest, RefusesValuesThatAreNotTexts) {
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
    EXPECT_EQ(errorCode(c.command, c.args), kInvalidArgument) << c.args.dump();
  }
  // Nothing was stored by any refused call, including the one that had no key.
  EXPECT_EQ(run("prefs.getAll"), json::object());
}

TEST_F(PrefsCommandsTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        run("prefs.set", {{"key", "k" + std::to_string(t) + "-" + std::to_string(i)},
                          {"value", std::to_string(i)}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Eight threads with 25 distinct keys each give 200; any lost write would leave fewer.
  EXPECT_EQ(settings.getAll().size(), 200u);
}

}  // namespace
}  // namespace mirel::prefs
