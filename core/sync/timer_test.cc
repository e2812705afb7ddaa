/*
 * Tests the thread timer: a pending shot is replaced, a shot may re-arm from inside, arm is
 * ignored after stop, and stop drops a shot that is not yet due.
 */
#include "core/sync/timer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace mirel::sync {
namespace {

using namespace std::chrono_literals;

TEST(ThreadTimer, ADueShotFiresOnceAndMayRearm) {
  auto timer = makeThreadTimer();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> fired;
  auto record = [&](int n) {
    std::lock_guard lock(mutex);
    fired.push_back(n);
    changed.notify_all();
  };
  // The far shot is replaced by a due one; that one arms a second from inside.
  timer->arm(1h, [&] { record(99); });
  timer->arm(0ms, [&] {
    record(1);
    timer->arm(0ms, [&] { record(2); });
  });
  std::unique_lock lock(mutex);
  // This waits on the condition variable because shots run on the timer thread. The 1h shot was
  // replaced, so 99 never appears.
  changed.wait(lock, [&] { return fired.size() >= 2; });
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
  lock.unlock();
  timer->stop();
  timer->arm(0ms, [&] { record(3); });  // ignored after stop
  timer->stop();
  // Reading without the mutex relies on the first stop having joined the timer thread.
  EXPECT_EQ(fired.size(), 2u);
}

TEST(ThreadTimer, StopDropsAPendingShotAndClockIsMonotonic) {
  auto timer = makeThreadTimer();
  bool fired = false;
  const Millis before = timer->now();
  timer->arm(1h, [&] { fired = true; });
  timer->stop();
  EXPECT_FALSE(fired);
  EXPECT_GE(timer->now(), before);
}

}  // namespace
}  // namespace mirel::sync
