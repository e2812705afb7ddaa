/*
 * Exercises the settings commands end to end. A fixture creates a settings store in a fresh
 * temporary directory and registers every command into the CommandsTest registry. Tests call
 * commands by name through run and errorCode and check the JSON results and the invalid-argument
 * errors, including the pinned-time and null-result cases.
 */
#include "core/settings/settings_commands.h"

#include <gtest/gtest.h>

#include "core/command_test_support.h"
#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel::settings {
namespace {

using nlohmann::json;

class SettingsCommands : public CommandsTest {
 protected:
  // Registration happens in the constructor, so each test starts with a complete registry over an
  // empty store.
  SettingsCommands() : store_(dir_.path()) { registerSettingsCommands(registry_, store_); }

  // dir_ must be declared before store_, because members are built in declaration order and store_
  // is constructed from dir_.path().
  mirel::testing::TempDir dir_;
  SystemSettingsStore store_;
};

// The settings area registers every settings command, the store's included.
TEST_F(SettingsCommands, RegistersTheWholeArea) {
  for (const auto& info : registry_.list()) {
    // rfind with position 0 matches only at the start, so this is a prefix check on "settings.".
    EXPECT_EQ(info.name.rfind("settings.", 0), 0u) << info.name;
  }
  // 33 is the 8 store commands plus the 25 registered through add.
  EXPECT_EQ(registry_.list().size(), 33u);
}

TEST_F(SettingsCommands, TheStoredRecord) {
  EXPECT_EQ(errorCode("settings.save", {{"record", 5}}), kInvalidArgument);
  EXPECT_EQ(errorCode("settings.setDeviceTraits", {{"coarsePointer", 1}}), kInvalidArgument);
  // Device traits are set before reading the defaults, which are based on them.
  run("settings.setDeviceTraits", {{"coarsePointer", true}, {"preferredLanguage", "ja"}});
  EXPECT_EQ(run("settings.defaults", json::object())["openBookInNewWindow"], false);
  EXPECT_EQ(run("settings.update", {{"partial", {{"locale", "de"}}}})["locale"], "de");
  // The update was saved, so a fresh load sees the new locale.
  EXPECT_EQ(run("settings.load", json::object())["locale"], "de");
  EXPECT_FALSE(run("settings.getFlag", {{"name", "legacyModules"}}));
  run("settings.setFlag", {{"name", "legacyModules"}});
  EXPECT_TRUE(run("settings.getFlag", {{"name", "legacyModules"}}));
  const json id = run("settings.deviceIdentity", json::object());
  // A second call returns identical ids, so they are created once and then kept.
  EXPECT_EQ(run("settings.deviceIdentity", json::object()), id);
}

TEST_F(SettingsCommands, RecordOperations) {
  const json migrated = run(
      "settings.migrateSystemSettings",
      {{"value",
        {{"annotationQuickAction", "wikipedia"}, {"learningLanguages", {{{"targetLang", "fr"}}}}}},
       {"now", 42}});
  EXPECT_EQ(migrated["annotationQuickAction"], "dictionary");
  // The language entry had no startedAt, so it takes the pinned now of 42.
  EXPECT_EQ(migrated["learningLanguages"][0]["startedAt"], 42);

  const json resolved = run("settings.resolveSystemSettings", {{"device", "mobile"}});
  EXPECT_EQ(resolved["autoCheckUpdates"], false);

  const json incoming = run(
      "settings.coerceSyncableSettings",
      {{"incoming",
        {{"lastOpenBooks", {"x"}}, {"librarySearchSort", "newest"}, {"passiveCapture", true}}}});
  // Only passiveCapture survives. lastOpenBooks is in the never-synced set, and librarySearchSort
  // is dropped as well.
  EXPECT_EQ(incoming, (json{{"passiveCapture", true}}));

  EXPECT_FALSE(run("settings.syncableSettings", {{"record", run("settings.base", json::object())}})
                   .contains("schemaVersion"));
}

TEST_F(SettingsCommands, ModuleOperations) {
  EXPECT_EQ(run("settings.modulesForProfile", {{"profile", "listener"}}),
            (json{"reading", "podcasts", "audiobooks"}));
  // The output of applyWorkspaceProfile is passed straight in as settings, showing that
  // module-settings JSON round-trips between commands.
  const json off =
      run("settings.setModuleEnabled",
          {{"settings", run("settings.applyWorkspaceProfile", {{"profile", "listener"}})},
           {"module", "podcasts"},
           {"on", false}});
  EXPECT_EQ(off["workspaceProfile"], "custom");
  EXPECT_EQ(run("settings.matchProfile", {{"modules", {"reading"}}}), "reader");
  EXPECT_EQ(run("settings.isModuleEnabled", {{"settings", off}, {"module", "audiobooks"}}), true);
  EXPECT_EQ(run("settings.resolveEnabledModules", {{"settings", off}}),
            (json{"reading", "audiobooks"}));
  EXPECT_EQ(errorCode("settings.modulesForProfile", json::object()), kInvalidArgument);
  // A text instead of a list is rejected by the array check, not coerced.
  EXPECT_EQ(errorCode("settings.matchProfile", {{"modules", "reading"}}), kInvalidArgument);
}

TEST_F(SettingsCommands, LearningLanguageOperations) {
  const json list = run("settings.upsertLearningLanguage",
                        {{"list", {{{"targetLang", "en"}, {"startedAt", 1}}}},
                         {"entry", {{"targetLang", "en-GB"}, {"dailyGoal", 10}}},
                         {"now", 99}});
  // The "en-GB" entry replaced the stored "en" entry: startedAt 1 is kept, dailyGoal 10 is added,
  // and now 99 is not used.
  EXPECT_EQ(list, (json{{{"targetLang", "en"}, {"startedAt", 1}, {"dailyGoal", 10}}}));
  EXPECT_EQ(run("settings.findLearningLanguage", {{"list", list}, {"code", "EN"}})["dailyGoal"],
            10);
  EXPECT_TRUE(run("settings.findLearningLanguage", {{"list", list}, {"code", "de"}}).is_null());
  // Removing the only entry leaves an empty array, not null.
  EXPECT_EQ(run("settings.removeLearningLanguage", {{"list", list}, {"code", "en"}}),
            json::array());
  EXPECT_EQ(errorCode("settings.upsertLearningLanguage", {{"list", list}, {"entry", {{"x", 1}}}}),
            kInvalidArgument);
  EXPECT_EQ(run("settings.schemeForLang", {{"code", "zh-TW"}}), "HSK");
  EXPECT_EQ(run("settings.proficiencyLevels", {{"scheme", "NIKL"}}), (json{"1", "2", "3"}));
  // Without a goal there is no progress, so the result is null.
  EXPECT_TRUE(run("settings.dailyGoalProgress", {{"done", 3}}).is_null());
  EXPECT_EQ(run("settings.dailyGoalProgress", {{"done", 3}, {"goal", 4}})["percent"], 75);
  // Text where a number is expected is an error in both done and goal.
  EXPECT_EQ(errorCode("settings.dailyGoalProgress", {{"done", "3"}}), kInvalidArgument);
  EXPECT_EQ(errorCode("settings.dailyGoalProgress", {{"done", 3}, {"goal", "4"}}),
            kInvalidArgument);
  EXPECT_EQ(
      errorCode("settings.normalizeLearningLanguages", {{"value", json::array()}, {"now", "x"}}),
      kInvalidArgument);
}

TEST_F(SettingsCommands, MovesAndExports) {
  const json move =
      run("settings.planScatteredMove", {{"keys", {{"mirel:examples", "0"}}},
                                         {"flagSet", false},
                                         {"record", run("settings.base", json::object())}});
  // A single older key present yields a single change in the record.
  EXPECT_EQ(move["changes"], (json{{"examplesEnabled", false}}));
  EXPECT_EQ(move["setFlag"], "legacyScattered");
  // Eight keys are listed for removal, more than the one given.
  EXPECT_EQ(move["removeKeys"].size(), 8u);

  const json modules = run("settings.planLegacyModulesMove",
                           {{"keys", {{"mirel.modules.v1", R"({"enabledModules":["news"]})"}}}});
  EXPECT_EQ(modules["changes"]["modules"]["enabledModules"], (json{"news"}));
  // With no older key present, no flag is set, so setFlag is null.
  EXPECT_EQ(run("settings.planLegacyModulesMove", {{"keys", json::object()}})["setFlag"], nullptr);

  // 90000 ms is 1.5 minutes, written with two decimals. Missing fields stay empty between the
  // commas.
  EXPECT_EQ(run("settings.readingStatsCsv", {{"sessions", {{{"id", "a"}, {"activeMs", 90000}}}}}),
            "id,bookHash,source,startedAt,endedAt,activeMs,activeMinutes,pages,dayKey\n"
            "a,,,,,90000,1.50,,");
  EXPECT_EQ(json::parse(run("settings.readingStatsJson", {{"sessions", json::array()}})
                            .get<std::string>())["version"],
            1);
  // A columns value of 20 comes back as 12.
  EXPECT_EQ(run("settings.resolveHomeSettings", {{"value", {{"columns", 20}}}})["columns"], 12);
  EXPECT_EQ(run("settings.resolveReadingStatsSettings", json::object())["rolloverHour"], 4);
}

TEST_F(SettingsCommands, Constants) {
  const json c = run("settings.constants", json::object());
  EXPECT_EQ(c["ALL_MODULES"].size(), 16u);
  // Ten profiles: the nine in PROFILE_MATCH_ORDER plus "custom", which is listed last.
  EXPECT_EQ(c["WORKSPACE_PROFILES"].size(), 10u);
  EXPECT_EQ(c["WORKSPACE_PROFILES"][2]["modules"], (json{"reading", "podcasts", "audiobooks"}));
  EXPECT_EQ(c["SETTINGS_SYNC_BLACKLIST"], (json{"schemaVersion", "lastOpenBooks"}));
  EXPECT_EQ(c["LEVEL_ORDER"]["HSK"].back(), "7-9");
  EXPECT_EQ(c["DAILY_GOAL_OPTIONS"], (json{5, 10, 15, 20, 30, 50}));
}

}  // namespace
}  // namespace mirel::settings
