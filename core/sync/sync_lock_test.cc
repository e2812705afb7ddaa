#include "core/sync/sync_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/storage/test_util.h"

namespace mirel::sync {
namespace {

TEST(SyncLock, ReturnsTheResultAndRethrowsTheFailure) {
  mirel::testing::TempDir dir;
  SyncLock lock(dir.path());
  EXPECT_EQ(withSyncLock(lock, [] { return std::string("done"); }), "done");
  EXPECT_THROW(withSyncLock(lock, []() -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // The failure released both locks.
  EXPECT_EQ(withSyncLock(lock, [] { return 7; }), 7);
  int ran = 0;
  withSyncLock(lock, [&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST(SyncLock, TasksRunOneAtATimeInTheOrderGiven) {
  mirel::testing::TempDir dir;
  SyncLock lock(dir.path());
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<int> order;
  std::vector<std::thread> threads;
  std::atomic<bool> release{false};
  // The first task holds the lock until every other thread is queued.
  std::thread first([&] {
    withSyncLock(lock, [&] {
      while (!release) std::this_thread::yield();
      order.push_back(0);
    });
  });
  while (lock.pending() < 1) std::this_thread::yield();
  for (int i = 1; i <= 5; ++i) {
    threads.emplace_back([&, i] {
      try {
        withSyncLock(lock, [&, i] {
          if (inside++ > 0) ++overlaps;
          order.push_back(i);
          --inside;
          if (i == 3) throw std::runtime_error("task 3 fails");
        });
      } catch (const std::runtime_error&) {
      }
    });
    // Queue them one after another so that their turns are known.
    while (lock.pending() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  release = true;
  first.join();
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(lock.pending(), 0u);
}

TEST(SyncLock, AnotherProcessWaitsForTheFileLock) {
  mirel::testing::TempDir dir;
  const auto marker = dir.path() / "child-ran";
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // Forked before the lock is taken: a child holding a copy of the locked
  // descriptor would keep the lock alive itself.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char c = 0;
    if (read(go[0], &c, 1) != 1) _exit(4);
    SyncLock other(dir.path());
    withSyncLock(other, [&] { mirel::testing::writeAll(marker, "x"); });
    _exit(0);
  }
  close(go[0]);
  SyncLock lock(dir.path());
  bool childRanInside = true;
  withSyncLock(lock, [&] {
    char c = 'g';
    ASSERT_EQ(write(go[1], &c, 1), 1);
    // Nobody else can take the file lock while this task holds it.
    const int fd = ::open(syncLockFile(dir.path()).c_str(), O_RDWR);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    childRanInside = std::filesystem::exists(marker);
  });
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(childRanInside);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(SyncLock, AnUnopenableLockFileFailsWithoutRunningTheTask) {
  mirel::testing::TempDir dir;
  mirel::testing::writeAll(dir.path() / "file", "not a folder");
  SyncLock lock(dir.path() / "file");
  bool ran = false;
  try {
    withSyncLock(lock, [&] { ran = true; });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kNotAvailable);
  }
  EXPECT_FALSE(ran);
  // And it does not block the lock for later tasks.
  SyncLock good(dir.path());
  EXPECT_EQ(withSyncLock(good, [] { return 1; }), 1);
}

}  // namespace
}  // namespace mirel::sync
