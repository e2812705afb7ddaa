#include "core/storage/write_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mirel {
namespace {

// Waits until the queue has `n` callers; they register in the order the
// threads below are started, which is what makes the call order known.
void awaitPending(const WriteQueue& queue, std::uint64_t n) {
  while (queue.pending() < n) std::this_thread::yield();
}

TEST(WriteQueue, RunsInCallOrderAcrossThreads) {
  WriteQueue queue;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> order;
  std::vector<std::thread> threads;
  // The first caller holds the queue until every other caller is waiting.
  threads.emplace_back([&] {
    queue.run([&] {
      released.wait();
      order.push_back(0);
    });
  });
  awaitPending(queue, 1);
  constexpr int kCallers = 16;
  for (int i = 1; i <= kCallers; ++i) {
    threads.emplace_back([&, i] { queue.run([&] { order.push_back(i); }); });
    awaitPending(queue, static_cast<std::uint64_t>(i + 1));
  }
  release.set_value();
  for (auto& thread : threads) thread.join();
  std::vector<int> expected;
  for (int i = 0; i <= kCallers; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(WriteQueue, FailureReachesItsCallerOnlyAndTheQueueGoesOn) {
  WriteQueue queue;
  EXPECT_THROW(queue.run([]() -> int { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_EQ(queue.run([] { return 7; }), 7);
  EXPECT_EQ(queue.pending(), 0u);
}

}  // namespace
}  // namespace mirel
