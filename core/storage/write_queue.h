// Runs writes strictly one after another, in the order `run` was called,
// whichever threads call it. A caller waits for its turn and runs its work
// on its own thread; a failing write raises to its caller only and the
// next one runs as usual.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace mirel {

class WriteQueue {
 public:
  template <class Fn>
  auto run(Fn&& fn) {
    Turn turn(*this);
    return fn();
  }

  // Callers that have called `run` and not yet returned from it.
  std::uint64_t pending() const {
    std::lock_guard lock(mutex_);
    return next_ - served_;
  }

 private:
  // A ticket lock: the ticket is taken under the mutex, so the order of
  // tickets is the order of calls, and turns are served in ticket order.
  class Turn {
   public:
    explicit Turn(WriteQueue& queue) : queue_(queue) {
      std::unique_lock lock(queue_.mutex_);
      ticket_ = queue_.next_++;
      queue_.changed_.wait(lock, [&] { return queue_.served_ == ticket_; });
    }
    ~Turn() {
      {
        std::lock_guard lock(queue_.mutex_);
        ++queue_.served_;
      }
      queue_.changed_.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    WriteQueue& queue_;
    std::uint64_t ticket_ = 0;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::uint64_t served_ = 0;
};

}  // namespace mirel
