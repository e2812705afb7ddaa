#include "core/sync/integration_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/storage/test_util.h"

namespace mirel::sync {
namespace {

// Time moves only when the test says so; a due shot fires inside advance().
class FakeTimer : public Timer {
 public:
  Millis now() override { return now_; }
  void arm(Millis delay, std::function<void()> fire) override {
    if (stopped_) return;
    due_ = now_ + std::max(delay, Millis(0));
    fire_ = std::move(fire);
  }
  void stop() override {
    stopped_ = true;
    due_.reset();
  }

  void advance(Millis by) {
    const Millis end = now_ + by;
    while (due_ && *due_ <= end) {
      now_ = *due_;
      due_.reset();
      auto fire = std::move(fire_);
      fire();
    }
    now_ = end;
  }
  // Time passing inside a run (the fake has no other thread).
  void pass(Millis by) { now_ += by; }
  std::optional<Millis> due() const { return due_; }

 private:
  Millis now_{1'000'000};
  std::optional<Millis> due_;
  std::function<void()> fire_;
  bool stopped_ = false;
};

using namespace std::chrono_literals;

class IntegrationRunnerTest : public ::testing::Test {
 protected:
  IntegrationRunnerTest() : lock(dir.path()), runner(timer, lock) {
    runner.addTask({"record", [this] {
                      runs.push_back(timer->now());
                      if (duringRun) duringRun();
                    }});
  }

  mirel::testing::TempDir dir;
  std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();
  SyncLock lock;
  IntegrationRunner runner;
  std::vector<Millis> runs;
  std::function<void()> duringRun;
};

TEST(IntegrationDelay, FollowsTheQuietAndSpacingRules) {
  struct Case {
    long now, lastChange;
    std::optional<long> lastRunEnd;
    long expected;
  };
  const std::vector<Case> cases = {
      {1000, 1000, std::nullopt, 5000},  // first change ever: 5 s
      {3000, 1000, std::nullopt, 3000},  // part of the quiet time has passed
      {9000, 1000, std::nullopt, 0},     // overdue: at once, never negative
      {10000, 10000, 0, 50000},          // a run ended 10 s ago: wait for 60 s after it
      {70000, 70000, 0, 5000},           // the run is long past: 5 s
      // A clock that went backwards cannot push the run beyond 65 s.
      {0, 0, 200000, 65000},
  };
  for (const auto& c : cases) {
    std::optional<Millis> end;
    if (c.lastRunEnd) end = Millis(*c.lastRunEnd);
    EXPECT_EQ(integrationDelay(Millis(c.now), Millis(c.lastChange), end), Millis(c.expected))
        << c.now << " " << c.lastChange;
  }
}

TEST_F(IntegrationRunnerTest, ABurstOfChangesLeadsToOneRunFiveSecondsAfterTheLast) {
  // A first run, then a minute of quiet.
  runner.notify();
  timer->advance(5s);
  ASSERT_EQ(runs.size(), 1u);
  timer->advance(60s);

  const Millis start = timer->now();
  for (int i = 0; i < 10; ++i) {
    runner.notify();
    timer->advance(200ms);
  }
  const Millis lastChange = start + 1800ms;
  timer->advance(4799ms);
  EXPECT_EQ(runs.size(), 1u);
  timer->advance(10s);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], lastChange + 5s);
  timer->advance(10min);
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(runner.runsCompleted(), 2);
}

TEST_F(IntegrationRunnerTest, AChangeDuringARunLeadsToExactlyOneMoreAMinuteAfterItsEnd) {
  int inside = 0;
  duringRun = [&] {
    if (inside++ > 0) return;
    timer->pass(3s);  // the push takes a while
    runner.notify();
    runner.notify();
    EXPECT_FALSE(timer->due());  // only marked, the timer is not started during a run
  };
  runner.notify();
  timer->advance(5s);
  ASSERT_EQ(runs.size(), 1u);
  const Millis end = runs[0] + 3s;
  ASSERT_TRUE(timer->due());
  EXPECT_EQ(*timer->due(), end + 60s);
  timer->advance(59s);
  EXPECT_EQ(runs.size(), 1u);
  timer->advance(1h);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], end + 60s);
}

TEST_F(IntegrationRunnerTest, ChangesSoonAfterARunWaitForTheSpacing) {
  runner.notify();
  timer->advance(5s);
  ASSERT_EQ(runs.size(), 1u);
  timer->advance(1s);
  runner.notify();
  timer->advance(59s - 1ms);
  EXPECT_EQ(runs.size(), 1u);
  timer->advance(1ms);
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(IntegrationRunnerTest, AFailingTaskDoesNotStopTheOthersOrLaterRuns) {
  std::vector<std::string> order;
  runner.addTask({"fails", [&] {
                    order.push_back("fails");
                    throw std::runtime_error("network down");
                  }});
  runner.addTask({"after", [&] { order.push_back("after"); }});
  runner.notify();
  timer->advance(5s);
  runner.notify();
  timer->advance(2min);
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"fails", "after", "fails", "after"}));
}

TEST_F(IntegrationRunnerTest, TheRunHoldsTheSyncLockFile) {
  bool lockFileExists = false;
  duringRun = [&] { lockFileExists = std::filesystem::exists(syncLockFile(dir.path())); };
  runner.notify();
  timer->advance(5s);
  EXPECT_TRUE(lockFileExists);
}

}  // namespace
}  // namespace mirel::sync
