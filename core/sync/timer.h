// A one-shot timer with its own clock, so that what waits on time (the
// integration runner) can be driven by a fake in tests.
//
// At most one shot is pending: `arm` replaces it. `fire` runs on the timer's
// thread (the real one) or inside `advance` (a fake), never while the timer's
// own lock is held, so it may arm the timer again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace mirel::sync {

using Millis = std::chrono::milliseconds;

class Timer {
 public:
  virtual ~Timer() = default;

  // Milliseconds on a monotonic clock; only differences matter.
  virtual Millis now() = 0;

  // Fires once after `delay` (0 or less: as soon as possible), replacing any
  // pending shot.
  virtual void arm(Millis delay, std::function<void()> fire) = 0;

  // Drops the pending shot, waits for a shot that is running (unless called
  // from inside it), and never fires again. Idempotent.
  virtual void stop() = 0;
};

// The steady clock and one thread, started on the first `arm`.
std::unique_ptr<Timer> makeThreadTimer();

}  // namespace mirel::sync
