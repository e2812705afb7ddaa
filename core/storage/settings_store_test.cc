/*
 * Tests the settings store against real database files in a temporary folder. Raw rows are planted
 * and read back through a separate connection, which bypasses the store's resolving and repair, so
 * a test can stage damaged states and check exactly what was written. The cases cover device
 * defaults, CJK detection, backup rotation, fallback from damaged records, type repair, one-level
 * merging, concurrent updates, device identity and flags.
 */
#include "core/storage/settings_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>
#include <thread>

#include "core/storage/store.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

// Writes a raw value text under a key of "kv", as a damaged file would hold.
void putRaw(const std::filesystem::path& dir, const std::string& key, const std::string& text) {
  // Opens its own connection to the settings file. The value is bound as raw text, so invalid JSON
  // or a value that is not a record reaches the row unchanged.
  auto db = Database::open(dir, *findDatabaseSchema(kSettingsDatabase));
  db->write([&](Transaction& txn) {
    txn.prepare("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)")
        .bindBlob(1, key)
        .bindText(2, text)
        .run();
  });
}

// Reads through the store layer, so the value comes back parsed as JSON; gives nothing when the
// key has no row.
std::optional<json> rawGet(const std::filesystem::path& dir, const std::string& key) {
  auto db = Database::open(dir, *findDatabaseSchema(kSettingsDatabase));
  return db->read([&](Transaction& txn) { return txn.store("kv").get(key); });
}

TEST(SystemSettings, DefaultsFollowTheDevice) {
  testing::TempDir dir;
  SystemSettingsStore desktop(dir.path(), {false, "en-US"});
  EXPECT_FALSE(desktop.defaults().contains("openBookInNewWindow"));
  EXPECT_EQ(desktop.defaults()["schemaVersion"], 1);
  SystemSettingsStore mobile(dir.path(), {true, "en"});
  EXPECT_EQ(mobile.defaults()["openBookInNewWindow"], false);
  EXPECT_EQ(mobile.defaults()["autoCheckUpdates"], false);
  // Missing record: the defaults.
  EXPECT_EQ(desktop.load(), desktop.defaults());
}

TEST(SystemSettings, CjkLanguages) {
  // Matching is a case-insensitive prefix test: "ZH-hant" and "Ko" pass, and "zh_CN" shows that no
  // hyphen is needed after the prefix.
  for (const char* yes : {"zh", "ZH-hant", "ja-JP", "Ko", "zh_CN"})
    EXPECT_TRUE(isCjkLanguage(yes)) << yes;
  // "z" is too short, and "kk" shares only its first letter with "ko".
  for (const char* no : {"", "z", "en", "vi", "kk"}) EXPECT_FALSE(isCjkLanguage(no)) << no;
}

TEST(SystemSettings, SaveKeepsThePreviousRecordAsBackup) {
  testing::TempDir dir;
  SystemSettingsStore store(dir.path());
  store.save({{"locale", "de"}});
  // On the first save there is no readable "system" yet, so no backup row is written.
  EXPECT_FALSE(rawGet(dir.path(), "system.bak"));
  store.save({{"locale", "fr"}});
  EXPECT_EQ(*rawGet(dir.path(), "system.bak"), json({{"locale", "de"}}));
  EXPECT_EQ(store.load()["locale"], "fr");
}

TEST(SystemSettings, DamagedRecordFallsBackToBackupThenDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> system;
    std::optional<std::string> backup;
    std::string locale;  // what load() yields
  } cases[] = {
      {"good", R"({"locale":"de"})", R"({"locale":"fr"})", "de"},
      {"broken JSON", "{\"locale\":", R"({"locale":"fr"})", "fr"},
      {"not a record", "[1,2]", R"({"locale":"fr"})", "fr"},
      {"missing", std::nullopt, R"({"locale":"fr"})", "fr"},
      {"both broken", "nul", "\"text\"", ""},
      {"nothing", std::nullopt, std::nullopt, ""},
  };
  // Each case gets a fresh folder, so rows never leak between cases. "nul" is invalid JSON and
  // "\"text\"" is valid JSON but not a record, so both fail and load() falls to the defaults,
  // whose locale the last two cases expect to be empty.
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.system) putRaw(dir.path(), "system", *c.system);
    if (c.backup) putRaw(dir.path(), "system.bak", *c.backup);
    SystemSettingsStore store(dir.path());
    EXPECT_EQ(store.load()["locale"], c.locale) << c.name;
  }
}

TEST(SystemSettings, SavingOverADamagedRecordKeepsTheGoodBackup) {
  testing::TempDir dir;
  // An unparsable "system" is not rotated, so the good "fr" backup survives the save.
  putRaw(dir.path(), "system", "{oops");
  putRaw(dir.path(), "system.bak", R"({"locale":"fr"})");
  SystemSettingsStore store(dir.path());
  store.save({{"locale", "it"}});
  EXPECT_EQ(*rawGet(dir.path(), "system.bak"), json({{"locale", "fr"}}));
}

TEST(SystemSettings, WrongTypesAreRepairedNotRejected) {
  testing::TempDir dir;
  SystemSettingsStore store(dir.path());
  store.save({{"locale", 42},
              {"passiveCapture", true},
              {"learningLanguages", "de"},
              {"readingStats", {{"rolloverHour", "four"}, {"dailyGoalMinutes", 30}}},
              {"futureField", {{"x", 1}}}});
  json loaded = store.load();
  // A field of the wrong type takes the base record's value, and the rest of the record is kept.
  EXPECT_EQ(loaded["locale"], "");
  EXPECT_EQ(loaded["passiveCapture"], true);
  EXPECT_EQ(loaded["learningLanguages"], json::array());
  // The repair reaches inside readingStats: only rolloverHour is replaced, the valid
  // dailyGoalMinutes stays, and the missing enabled is filled in.
  EXPECT_EQ(loaded["readingStats"]["rolloverHour"], 4);
  EXPECT_EQ(loaded["readingStats"]["dailyGoalMinutes"], 30);
  EXPECT_EQ(loaded["readingStats"]["enabled"], true);  // completed
  EXPECT_EQ(loaded["futureField"], json({{"x", 1}}));
}

TEST(SystemSettings, UpdateMergesModulesAndTranslationHubOneLevelDeep) {
  testing::TempDir dir;
  SystemSettingsStore store(dir.path());
  store.save({{"modules", {{"profile", "custom"}, {"list", {1}}}},
              {"translationHub", {{"a", 1}, {"b", 2}}},
              {"other", {{"a", 1}, {"b", 2}}}});
  json merged = store.update(
      {{"modules", {{"list", {2}}}}, {"translationHub", {{"b", 3}}}, {"other", {{"b", 3}}}});
  // "list" is an array, so it is replaced whole while "profile" survives. "other" is not one of
  // the two merged records, so it is replaced and loses "a".
  EXPECT_EQ(merged["modules"], json({{"profile", "custom"}, {"list", {2}}}));
  EXPECT_EQ(merged["translationHub"], json({{"a", 1}, {"b", 3}}));
  EXPECT_EQ(merged["other"], json({{"b", 3}}));
  EXPECT_EQ(store.load(), merged);
}

TEST(SystemSettings, ConcurrentUpdatesFromManyThreadsAreAllApplied) {
  testing::TempDir dir;
  SystemSettingsStore store(dir.path());
  constexpr int kThreads = 8;
  constexpr int kUpdates = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes only its own key, so every final value must be 25. Two overlapping
      // read-merge-writes would drop a key or leave it lower.
      for (int i = 1; i <= kUpdates; ++i) store.update({{"t" + std::to_string(t), i}});
    });
  }
  for (auto& thread : threads) thread.join();
  json loaded = store.load();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(loaded["t" + std::to_string(t)], kUpdates) << t;
}

TEST(SystemSettings, DeviceIdentityIsMadeOnceAndRepairedWhenIncomplete) {
  testing::TempDir dir;
  // A lower-case version 4 UUID: the third group starts with 4, and the fourth with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  {
    SystemSettingsStore store(dir.path());
    DeviceIdentity first = store.deviceIdentity();
    EXPECT_TRUE(std::regex_match(first.replicaDeviceId, uuid));
    EXPECT_TRUE(std::regex_match(first.kosyncDeviceId, uuid));
    EXPECT_NE(first.replicaDeviceId, first.kosyncDeviceId);
    DeviceIdentity second = SystemSettingsStore(dir.path()).deviceIdentity();
    EXPECT_EQ(second.replicaDeviceId, first.replicaDeviceId);
    EXPECT_EQ(second.kosyncDeviceId, first.kosyncDeviceId);
  }
  // A record missing kosyncDeviceId counts as incomplete. Both ids are remade, and the stored
  // "kept?" is not kept.
  putRaw(dir.path(), "device", R"({"replicaDeviceId":"kept?"})");
  DeviceIdentity remade = SystemSettingsStore(dir.path()).deviceIdentity();
  EXPECT_NE(remade.replicaDeviceId, "kept?");
  EXPECT_TRUE(std::regex_match(remade.replicaDeviceId, uuid));
  EXPECT_TRUE(std::regex_match(remade.kosyncDeviceId, uuid));
}

TEST(SystemSettings, Flags) {
  testing::TempDir dir;
  SystemSettingsStore store(dir.path());
  EXPECT_FALSE(store.getFlag("legacyModules"));
  store.setFlag("legacyModules");
  EXPECT_TRUE(store.getFlag("legacyModules"));
  EXPECT_FALSE(store.getFlag("legacyScattered"));
  EXPECT_EQ(*rawGet(dir.path(), "flag:legacyModules"), json(true));
  putRaw(dir.path(), "flag:odd", "\"yes\"");
  // Only a stored JSON true counts as set; the string "yes" reads as false.
  EXPECT_FALSE(store.getFlag("odd"));
}

}  // namespace
}  // namespace mirel
