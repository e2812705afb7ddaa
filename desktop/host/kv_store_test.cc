/*
 * Exercises KvStores and its helpers against real files in a temporary folder. The fixture gives
 * each test a folder named after the process id and the test, removed before and after; KvStores
 * creates it on the first write. Tests steer writes through StoreOptions: auto-save off for
 * explicit save, one hour to keep changes pending until destruction, one millisecond to catch the
 * background writer. Inner scopes end KvStores objects before the files are checked, since
 * destruction flushes pending changes.
 */
#include "desktop/host/kv_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/error.h"

namespace mirel::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class KvStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mirel-kv-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes leftovers of an earlier run without creating the folder, so the tests also cover its
    // creation.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string readFile(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<std::string> filesInDir() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(KvStoreTest, RoundTripAcrossReopen) {
  {
    KvStores stores(dir_);
    StoreOptions manual;
    manual.autoSave.reset();
    std::uint64_t id = stores.load("mirel-auth.json", manual);
    // Opening the same name again returns the first id even when options are passed.
    EXPECT_EQ(stores.load("mirel-auth.json", manual), id);
    EXPECT_EQ(stores.find("mirel-auth.json"), id);
    EXPECT_EQ(stores.find("other.json"), std::nullopt);

    EXPECT_EQ(stores.get(id, "session"), std::make_pair(json(nullptr), false));
    stores.set(id, "session", {{"token", "t1"}, {"exp", 12}});
    stores.set(id, "empty", nullptr);
    // A stored null reports true, while the missing "session" above reported false.
    EXPECT_EQ(stores.get(id, "empty"), std::make_pair(json(nullptr), true));
    EXPECT_TRUE(stores.has(id, "session"));
    EXPECT_EQ(stores.length(id), 2u);
    EXPECT_TRUE(stores.erase(id, "empty"));
    EXPECT_FALSE(stores.erase(id, "empty"));
    stores.save(id);
  }
  // Only the store file remains, so the dot-named temporary was renamed away.
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"mirel-auth.json"});  // no temporary left
  EXPECT_EQ(json::parse(readFile("mirel-auth.json")),
            json({{"session", {{"token", "t1"}, {"exp", 12}}}}));

  KvStores again(dir_);
  // Reopened with default options; nothing is changed, so nothing is written back.
  std::uint64_t id = again.load("mirel-auth.json", {});
  EXPECT_EQ(again.get(id, "session").first["token"], "t1");
  EXPECT_EQ(again.keys(id), std::vector<std::string>{"session"});
  EXPECT_EQ(again.entries(id), json::parse(R"([["session", {"exp": 12, "token": "t1"}]])"));
}

TEST_F(KvStoreTest, AutoSaveWritesPendingChangesAtTheLatestOnDestruction) {
  {
    KvStores stores(dir_);
    StoreOptions slow;
    slow.autoSave = std::chrono::hours(1);  // never due while the test runs
    std::uint64_t id = stores.load("auto.json", slow);
    stores.set(id, "k", "v");
  }
  // The change was never due, so only the destructor's flush can have written it.
  EXPECT_EQ(json::parse(readFile("auto.json")), json({{"k", "v"}}));
}

TEST_F(KvStoreTest, AutoSaveWritesOnItsOwnWhileTheStoreIsOpen) {
  KvStores stores(dir_);
  StoreOptions quick;
  quick.autoSave = std::chrono::milliseconds(1);
  stores.set(stores.load("auto.json", quick), "k", "v");
  // Waits for the background write-back, however long the machine takes.
  while (!fs::exists(dir_ / "auto.json")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The file appears only through the rename, so once it exists it already holds the whole text.
  EXPECT_EQ(json::parse(readFile("auto.json")), json({{"k", "v"}}));
}

TEST_F(KvStoreTest, WithoutAutoSaveNothingIsWrittenUnasked) {
  {
    KvStores stores(dir_);
    StoreOptions manual;
    manual.autoSave.reset();
    stores.set(stores.load("manual.json", manual), "k", "v");
  }
  // Without auto-save no due time is ever set, so even destruction writes nothing.
  EXPECT_FALSE(fs::exists(dir_ / "manual.json"));
}

TEST_F(KvStoreTest, ReloadClearResetAndDefaults) {
  KvStores stores(dir_);
  StoreOptions options;
  options.autoSave.reset();
  options.defaults = {{"theme", "dark"}};
  std::uint64_t id = stores.load("s.json", options);
  EXPECT_EQ(stores.get(id, "theme").first, "dark");
  stores.set(id, "theme", "light");
  stores.save(id);
  // Trace: "light" is on disk, "sepia" only in memory; reload brings back "light", clear empties
  // the store, and reset restores the "dark" default.
  stores.set(id, "theme", "sepia");
  stores.reload(id);
  EXPECT_EQ(stores.get(id, "theme").first, "light");
  stores.clear(id);
  EXPECT_EQ(stores.length(id), 0u);
  stores.reset(id);
  EXPECT_EQ(stores.values(id), std::vector<json>{"dark"});
}

TEST_F(KvStoreTest, RefusesNamesOutsideTheDataFolder) {
  KvStores stores(dir_);
  for (const char* name : {"", ".", "..", "../x.json", "a/b.json", "/etc/passwd", "a\\b"}) {
    try {
      stores.load(name, {});
      ADD_FAILURE() << "accepted " << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), "invalid_argument") << name;
    }
  }
  // The "../x.json" attempt created nothing next to the test folder.
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "x.json"));
}

TEST_F(KvStoreTest, UnknownIdsAndBrokenFilesFail) {
  KvStores stores(dir_);
  try {
    // No store was loaded, so id 99 is unknown.
    stores.get(99, "k");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "not_found");
  }
  // The folder must exist before the damaged files are written into it directly.
  fs::create_directories(dir_);
  std::ofstream(dir_ / "broken.json") << "[1, 2";
  std::ofstream(dir_ / "array.json") << "[1, 2]";
  {
    // A file nested past the JSON depth limit is a damaged file, not a crash.
    std::ofstream deep(dir_ / "deep.json");
    // 100000 nested objects, far deeper than any real store file.
    for (int i = 0; i < 100'000; ++i) deep << R"({"a":)";
    deep << "1" << std::string(100'000, '}');
  }
  for (const char* name : {"broken.json", "array.json", "deep.json"}) {
    try {
      stores.load(name, {});
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), "io_error") << name;
    }
  }
}

TEST_F(KvStoreTest, FolderAndFileAreTheOwnersOnlyWhateverTheUmask) {
  // With umask 0 the modes checked below can only come from the code.
  const mode_t old = ::umask(0);
  {
    KvStores stores(dir_ / "data");
    StoreOptions manual;
    manual.autoSave.reset();
    const std::uint64_t id = stores.load("mirel-auth.json", manual);
    stores.set(id, "session", {{"token", "t1"}});
    stores.save(id);
  }
  ::umask(old);
  struct Kind {
    fs::path path;
    mode_t mode;
  };
  const Kind kinds[] = {
      {dir_, S_IFDIR | 0700},
      {dir_ / "data", S_IFDIR | 0700},
      {dir_ / "data" / "mirel-auth.json", S_IFREG | 0600},
  };
  for (const Kind& kind : kinds) {
    struct stat st {};
    // lstat does not follow links, so a symlink would not pass as the folder or the file.
    ASSERT_EQ(::lstat(kind.path.c_str(), &st), 0) << kind.path;
    EXPECT_EQ(st.st_mode, kind.mode) << kind.path;
  }
}

TEST(StoreOptions, ReadsTheLoadOptions) {
  EXPECT_TRUE(storeOptionsFromJson(nullptr).autoSave.has_value());
  EXPECT_FALSE(storeOptionsFromJson({{"autoSave", false}}).autoSave.has_value());
  EXPECT_EQ(storeOptionsFromJson({{"autoSave", 250}}).autoSave, std::chrono::milliseconds(250));
  EXPECT_EQ(storeOptionsFromJson({{"defaults", {{"a", 1}}}}).defaults, json({{"a", 1}}));
  // Negative milliseconds are refused rather than clamped to zero.
  EXPECT_THROW(storeOptionsFromJson({{"autoSave", -1}}), Error);
  EXPECT_THROW(storeOptionsFromJson({{"autoSave", "soon"}}), Error);
  EXPECT_THROW(storeOptionsFromJson({{"defaults", 3}}), Error);
  EXPECT_THROW(storeOptionsFromJson(json::array()), Error);
}

TEST(WriteFileAtomically, ReplacesTheWholeFile) {
  fs::path dir = fs::temp_directory_path() / ("mirel-atomic-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  writeFileAtomically(dir / "f.json", "a much longer first content");
  // The shorter second text must leave no tail of the first, and the single folder entry shows no
  // temporary stayed behind.
  writeFileAtomically(dir / "f.json", "short");
  std::ifstream in(dir / "f.json");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mirel::host
