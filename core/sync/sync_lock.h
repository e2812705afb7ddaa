// The lock that keeps integration syncs apart (reading services, WebDAV).
//
// `withSyncLock(lock, task)` runs `task` after every task given to the same
// lock before it has settled (first come, first served), and while it runs
// also holds an exclusive OS file lock (flock) on
// "<dataDir>/mirel-integration-sync.lock", so that two processes on the same
// data folder (the window and mirel-cli, say) never sync at once. It returns
// the task's result or rethrows its failure; a failure does not block the
// tasks after it.
//
// Blocking: the calling thread waits its turn. A task must not call
// withSyncLock on the same lock (it would wait for itself).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace mirel::sync {

// "<dataDir>/mirel-integration-sync.lock".
std::filesystem::path syncLockFile(const std::filesystem::path& dataDir);

class SyncLock {
 public:
  explicit SyncLock(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
  SyncLock(const SyncLock&) = delete;
  SyncLock& operator=(const SyncLock&) = delete;

  // Runs `task` holding both locks. Error("not_available") when the lock
  // file cannot be opened; the task does not run then.
  void run(const std::function<void()>& task);

  // Tasks given and not yet settled (running or waiting).
  std::size_t pending() const;

 private:
  std::filesystem::path dataDir_;
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

template <class Task>
auto withSyncLock(SyncLock& lock, Task&& task) -> std::invoke_result_t<Task&> {
  using Result = std::invoke_result_t<Task&>;
  if constexpr (std::is_void_v<Result>) {
    lock.run([&] { task(); });
  } else {
    std::optional<Result> result;
    lock.run([&] { result.emplace(task()); });
    return std::move(*result);
  }
}

}  // namespace mirel::sync
