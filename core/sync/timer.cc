/*
 * Implements Timer on the steady clock with one worker thread that the first arm starts. arm and
 * stop change the shared due time, callback and stopped flag under one mutex and wake the worker
 * through the condition variable. The worker waits for the due time, takes the callback out and
 * runs it with the lock released, so the callback may call arm or stop.
 */
#include "core/sync/timer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace mirel::sync {
namespace {

class ThreadTimer : public Timer {
 public:
  ~ThreadTimer() override { stop(); }

  Millis now() override {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
  }

  void arm(Millis delay, std::function<void()> fire) override {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    // A negative delay is clamped to zero, so the shot is due at once. A new arm overwrites both
    // due_ and fire_, which drops any earlier pending shot.
    due_ = std::chrono::steady_clock::now() + std::max(delay, Millis(0));
    fire_ = std::move(fire);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    wake_.notify_all();
  }

  void stop() override {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      fire_ = nullptr;
      due_.reset();
      wake_.notify_all();
      // When stop runs inside a shot on the worker thread, joining itself would deadlock, so the
      // thread is left for loop to detach.
      if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread = std::move(thread_);
      }
    }
    if (thread.joinable()) thread.join();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      if (!due_) {
        wake_.wait(lock);
        continue;
      }
      // A notify before the due time means arm or stop changed the state, so the loop goes round
      // again and rereads stopped_ and due_.
      if (wake_.wait_until(lock, *due_) == std::cv_status::no_timeout) continue;
      // A timeout can also come after a re-arm moved due_ later, so the clock is checked again
      // before firing.
      if (!due_ || std::chrono::steady_clock::now() < *due_) continue;
      due_.reset();
      auto fire = std::move(fire_);
      fire_ = nullptr;
      lock.unlock();
      if (fire) fire();
      lock.lock();
    }
    // A stop from inside a shot leaves the thread to end here on its own.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  std::function<void()> fire_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Timer> makeThreadTimer() { return std::make_unique<ThreadTimer>(); }

}  // namespace mirel::sync
