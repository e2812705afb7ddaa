/*
 * Debounces integration runs. notify stamps the change time and arms the timer, or during a run
 * only marks a rerun as wanted. fire copies the task list under the mutex, runs the tasks outside
 * it under the sync lock, then stamps the end time and re-arms if a rerun was wanted.
 */
#include "core/sync/integration_runner.h"

#include <algorithm>

namespace mirel::sync {

Millis integrationDelay(Millis now, Millis lastChange, std::optional<Millis> lastRunEnd) {
  Millis due = lastChange + kQuietDelay;
  if (lastRunEnd) due = std::max(due, *lastRunEnd + kRunSpacing);
  // For now 10000, lastChange 10000 and lastRunEnd 0, due is max(15000, 60000), which gives 50000.
  return std::clamp(due - now, Millis(0), kLongestDelay);
}

IntegrationRunner::IntegrationRunner(std::shared_ptr<Timer> timer, SyncLock& lock)
    : timer_(std::move(timer)), lock_(lock) {}

IntegrationRunner::~IntegrationRunner() { timer_->stop(); }

void IntegrationRunner::addTask(IntegrationTask task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void IntegrationRunner::notify() {
  std::lock_guard lock(mutex_);
  lastChange_ = timer_->now();
  if (running_) {
    wanted_ = true;
    return;
  }
  armLocked();
}

int IntegrationRunner::runsCompleted() const {
  std::lock_guard lock(mutex_);
  return runsCompleted_;
}

void IntegrationRunner::armLocked() {
  timer_->arm(integrationDelay(timer_->now(), lastChange_, lastRunEnd_), [this] { fire(); });
}

void IntegrationRunner::fire() {
  std::vector<IntegrationTask> tasks;
  {
    std::lock_guard lock(mutex_);
    // A shot that arrives during a run is dropped. The wanted flag re-arms after the run instead.
    if (running_) return;
    running_ = true;
    wanted_ = false;
    // The copy lets tasks call notify or addTask without deadlocking on mutex_.
    tasks = tasks_;
  }
  try {
    withSyncLock(lock_, [&tasks] {
      for (const auto& task : tasks) {
        try {
          task.run();
        } catch (...) {
          // One integration failing must not keep the others from syncing.
        }
      }
    });
  } catch (...) {
    // The lock itself could not be taken; the next change tries again.
  }
  std::lock_guard lock(mutex_);
  running_ = false;
  lastRunEnd_ = timer_->now();
  ++runsCompleted_;
  if (wanted_) {
    wanted_ = false;
    armLocked();
  }
}

}  // namespace mirel::sync
