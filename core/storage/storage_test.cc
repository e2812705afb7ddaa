#include "core/storage/storage.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/storage/store.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

TEST(Storage, NothingIsWrittenBeforeFirstUse) {
  testing::TempDir dir;
  Storage storage(dir.path() / "data");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
  storage.library().listBooks();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "mirel.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "mirel-vocab.sqlite"));
}

TEST(Storage, AccessorsAndFeaturesShareOneConnectionPerDatabase) {
  testing::TempDir dir;
  Storage storage(dir.path());
  storage.library().putBook({{"hash", "h"}, {"updatedAt", 1}});
  Database& main = storage.database("mirel");
  EXPECT_EQ(&main, &storage.database("mirel"));
  EXPECT_TRUE(main.read([](Transaction& txn) { return txn.store("books").get("h"); }));
  EXPECT_EQ(getStatsStore(storage).allSessions().size(), 0u);
  EXPECT_EQ(&getSystemSettingsStore(storage), &storage.settings());
  try {
    storage.database("mirel-dubbing");
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), kNotFound);
  }
}

TEST(Storage, SettingsRulesPlugIn) {
  testing::TempDir dir;
  SystemSettingsRules rules = minimalSystemSettingsRules();
  rules.resolveDefaults = [](std::string_view kind, bool cjk) {
    return nlohmann::json{{"kind", kind}, {"cjk", cjk}};
  };
  Storage storage(dir.path(), rules);
  storage.settings().setDeviceTraits({true, "zh-Hans"});
  EXPECT_EQ(storage.settings().load(), (nlohmann::json{{"kind", "mobile"}, {"cjk", true}}));
}

}  // namespace
}  // namespace mirel
