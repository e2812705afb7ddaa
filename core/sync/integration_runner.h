// The integration push after a library change: one debounced runner per
// Core that, some seconds after the library last changed, runs the
// registered integration tasks (reading services, WebDAV) under the sync
// lock.
//
//   1. Each notification records the time. During a run it only marks that
//      another run is wanted; otherwise it (re)starts the timer.
//   2. Delay: the later of (last notification + 5 s) and (end of the
//      previous run + 60 s), minus now, kept within 0 and 65 s.
//   3. When the timer fires and no run is in progress, the tasks run under
//      withSyncLock; when the run ends (successfully or not) its end time is
//      noted and, if another run was wanted meanwhile, the timer restarts.
//   4. The tasks run in the order registered, each guarded: a failing task
//      does not stop the others, and failures are swallowed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/sync_lock.h"
#include "core/sync/timer.h"

namespace mirel::sync {

inline constexpr Millis kQuietDelay{5000};   // after the last change
inline constexpr Millis kRunSpacing{60000};  // after the previous run's end
inline constexpr Millis kLongestDelay{65000};

struct IntegrationTask {
  std::string name;
  std::function<void()> run;
};

// The timer delay of rule 2; `lastRunEnd` is empty before the first run.
Millis integrationDelay(Millis now, Millis lastChange, std::optional<Millis> lastRunEnd);

class IntegrationRunner {
 public:
  // `lock` must outlive the runner.
  IntegrationRunner(std::shared_ptr<Timer> timer, SyncLock& lock);
  ~IntegrationRunner();  // stops the timer; waits for a run in progress
  IntegrationRunner(const IntegrationRunner&) = delete;
  IntegrationRunner& operator=(const IntegrationRunner&) = delete;

  // Appended to the tasks of every later run.
  void addTask(IntegrationTask task);

  // A library change; from any thread, also from inside a task.
  void notify();

  // How many runs have ended (for status and tests).
  int runsCompleted() const;

 private:
  void armLocked();
  void fire();

  std::shared_ptr<Timer> timer_;
  SyncLock& lock_;
  mutable std::mutex mutex_;
  std::vector<IntegrationTask> tasks_;
  Millis lastChange_{0};
  std::optional<Millis> lastRunEnd_;
  bool running_ = false;
  bool wanted_ = false;
  int runsCompleted_ = 0;
};

}  // namespace mirel::sync
