// Killing the process in the middle of a burst of writes must leave every
// database and stored file either as it was before a write or after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/storage/hash.h"
#include "core/storage/library_store.h"
#include "core/storage/settings_store.h"
#include "core/storage/test_util.h"

namespace mirel {
namespace {

using nlohmann::json;

Bytes fileBytes(int i) {
  // Big enough that a kill often lands inside the copy of a file.
  Bytes out(64 * 1024 + static_cast<std::size_t>(i));
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<std::uint8_t>((k + i) % 251);
  return out;
}

json bookRecord(int i) {
  return {{"hash", "b" + std::to_string(i)}, {"n", i}, {"title", std::string(200, 'a' + i % 26)}};
}

// Runs in the child: writes until killed, reporting each finished write.
[[noreturn]] void writeBurst(const std::filesystem::path& dir, int reportFd) {
  LibraryStore lib(dir);
  SystemSettingsStore settings(dir);
  for (int i = 1;; ++i) {
    lib.putBook(bookRecord(i));
    lib.putBook({{"hash", "counter"}, {"n", i}});
    lib.putFile("f" + std::to_string(i), fileBytes(i));
    if (i % 3 == 0) lib.deleteCachedAudio("f" + std::to_string(i - 1));
    settings.update({{"counter", i}});
    if (::write(reportFd, &i, sizeof i) != sizeof i) ::_exit(2);
  }
}

std::string integrity(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
  std::string result = sqlite3_step(stmt) == SQLITE_ROW
                           ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                           : "no answer";
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

TEST(CrashDuringWrites, EveryRecordAndFileIsOldOrNew) {
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    testing::TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      writeBurst(dir.path(), fds[1]);
    }
    ::close(fds[1]);
    // Kill the child after a number of finished writes that differs per
    // round, so the kill lands at different points of a write.
    const int killAfter = 20 + round * 7;
    int acked = 0;
    while (acked < killAfter) {
      int value = 0;
      ASSERT_EQ(::read(fds[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
      acked = value;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Writes finished after the last one we read may be there as well.
    int value = 0;
    while (::read(fds[0], &value, sizeof value) == sizeof value) acked = value;
    ::close(fds[0]);

    for (const char* name : {"mirel", "mirel-settings"}) {
      EXPECT_EQ(integrity(dir.path() / (std::string(name) + ".sqlite")), "ok") << name;
    }
    LibraryStore lib(dir.path());
    // Every acknowledged write is there; nothing is half-written.
    auto counter = lib.getBook("counter");
    ASSERT_TRUE(counter);
    const int last = (*counter)["n"];
    EXPECT_GE(last, acked);
    EXPECT_LE(last, acked + 1);
    for (int i = 1; i <= last; ++i) {
      auto book = lib.getBook("b" + std::to_string(i));
      ASSERT_TRUE(book) << i;
      EXPECT_EQ(*book, bookRecord(i));
    }
    for (int i = 1; i <= acked; ++i) {
      const std::string key = "f" + std::to_string(i);
      const bool deletedLater = (i + 1) % 3 == 0 && i + 1 <= acked;
      // The write after the last acknowledged one may have deleted it too.
      const bool mayBeDeleted = (i + 1) % 3 == 0 && i == acked;
      auto file = lib.getFile(key);
      if (mayBeDeleted && !file) continue;
      if (deletedLater) {
        EXPECT_FALSE(file) << key;
      } else {
        ASSERT_TRUE(file) << key;
        EXPECT_EQ(file->bytes, fileBytes(i)) << key;
      }
    }
    // No stored file is partial: each one hashes to its own name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(blobRoot(dir.path()))) {
      if (!entry.is_regular_file() || entry.path().parent_path().filename() == "tmp") continue;
      EXPECT_EQ(hashBlob(entry.path()), entry.path().filename().string());
    }
    auto settings = SystemSettingsStore(dir.path()).load();
    EXPECT_GE(settings["counter"].get<int>(), acked);
  }
}

}  // namespace
}  // namespace mirel
