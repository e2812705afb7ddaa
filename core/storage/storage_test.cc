/*
 * Tests Storage in a temporary folder. It checks that nothing is created before first use, that
 * every created folder and file is owner-only whatever the umask, that accessors and database()
 * share one connection per database, and that settings rules plug in.
 */
#include "core/storage/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "core/error.h"
#include "core/storage/catalogue.h"
#include "core/storage/store.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

TEST(Storage, NothingIsWrittenBeforeFirstUse) {
  testing::TempDir dir;
  Storage storage(dir.path() / "data");
  // The constructor alone creates no folder. The first library call opens only the main database
  // and leaves others, such as mirel-vocab, unopened.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
  storage.library().listBooks();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "mirel.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "mirel-vocab.sqlite"));
}

// Sets the process's umask for one test and puts the old one back.
class UmaskForTest {
 public:
  explicit UmaskForTest(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskForTest() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(Storage, CreatesEverythingForTheOwnerOnlyWhateverTheUmask) {
  testing::TempDir dir;
  const std::filesystem::path data = dir.path() / "home" / "data";
  std::map<std::filesystem::path, mode_t> modes;
  std::string blob;
  {
    // A umask of 0 lets default modes through unchanged, so the 0700 and 0600 checked below must
    // come from the storage code itself.
    UmaskForTest umask(0);
    Storage storage(data);
    // Opens every catalogue database, so each one's files exist during the walk.
    for (const auto& database : databaseCatalogue()) storage.database(database.name);
    const std::uint8_t bytes[] = {1, 2, 3};
    blob = storage.library().putFile("cover", bytes, "image/png").sha256;
    // The -wal and -shm files exist while the connections are open.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      struct stat st {};
      // lstat records a symbolic link as itself rather than as its target.
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
      modes[entry.path()] = st.st_mode;
    }
  }
  struct Kind {
    std::filesystem::path path;
    mode_t mode;
  };
  const Kind kinds[] = {
      {dir.path() / "home", S_IFDIR | 0700},  // a missing parent of the data folder
      {data, S_IFDIR | 0700},
      {data / "mirel.sqlite", S_IFREG | 0600},
      {data / "mirel.sqlite-wal", S_IFREG | 0600},
      {data / "mirel.sqlite-shm", S_IFREG | 0600},
      {data / "mirel.sqlite.lock", S_IFREG | 0600},
  };
  for (const Kind& kind : kinds) {
    ASSERT_TRUE(modes.contains(kind.path)) << kind.path;
    EXPECT_EQ(modes[kind.path], kind.mode) << kind.path;
  }
  // Every other database and the stored file, and the folders between.
  bool sawBlob = false;
  for (const auto& [path, mode] : modes) {
    sawBlob = sawBlob || path.filename() == blob;
    // Checks only the permission bits: 0700 for each folder and 0600 for each file anywhere under
    // the temporary folder.
    EXPECT_EQ(mode & 07777, S_ISDIR(mode) ? 0700u : 0600u) << path;
  }
  EXPECT_TRUE(sawBlob) << "no stored file " << blob;
  // Counting the folders too, the walk must find more than two entries per catalogue database.
  EXPECT_GT(modes.size(), 2 * databaseCatalogue().size());
}

TEST(Storage, AccessorsAndFeaturesShareOneConnectionPerDatabase) {
  testing::TempDir dir;
  Storage storage(dir.path());
  storage.library().putBook({{"hash", "h"}, {"updatedAt", 1}});
  Database& main = storage.database("mirel");
  // Two calls give the same Database, and the book written through the library is visible through
  // it.
  EXPECT_EQ(&main, &storage.database("mirel"));
  EXPECT_TRUE(main.read([](Transaction& txn) { return txn.store("books").get("h"); }));
  EXPECT_EQ(getStatsStore(storage).allSessions().size(), 0u);
  EXPECT_EQ(&getSystemSettingsStore(storage), &storage.settings());
  try {
    // A name outside the catalogue throws kNotFound instead of creating a database.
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
  // A coarse pointer and a "zh" tag make the replaced resolver receive "mobile" and true. With no
  // stored record, load() returns its result.
  storage.settings().setDeviceTraits({true, "zh-Hans"});
  EXPECT_EQ(storage.settings().load(), (nlohmann::json{{"kind", "mobile"}, {"cjk", true}}));
}

}  // namespace
}  // namespace mirel
