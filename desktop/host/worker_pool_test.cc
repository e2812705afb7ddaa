#include "desktop/host/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace mirel::host {
namespace {

TEST(WorkerPool, RunsEveryPostedTaskBeforeItEnds) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheNext) {
  WorkerPool pool(4);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> firstDone;
  // The first task waits for the second; with a single busy thread this
  // would never finish.
  pool.post([&, released] {
    released.wait();
    firstDone.set_value();
  });
  pool.post([&] { release.set_value(); });
  EXPECT_EQ(firstDone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace mirel::host
