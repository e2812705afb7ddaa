// A pool of worker threads for command calls. It grows on demand up to
// `maxThreads`, so that calls that block for a long time (waiting for a
// response head or the next body chunk) do not hold up short ones; idle
// threads wait for the next task.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirel::host {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxThreads);
  ~WorkerPool();  // join()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

  // Runs every task already posted, then ends the threads. Nothing may be
  // posted afterwards.
  void join();

 private:
  void run();

  std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace mirel::host
