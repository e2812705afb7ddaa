/*
 * Runs posted tasks on threads that post() starts only when queued tasks outnumber waiting
 * threads, up to maxThreads_. All state sits under one mutex, and join() sets stopping_ so workers
 * finish the queue before exiting.
 */
#include "desktop/host/worker_pool.h"

#include <utility>

namespace mirel::host {

// A limit of zero becomes one, so a posted task always gets a thread.
WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // A new thread only when every existing one is busy.
    if (idle_ < tasks_.size() && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] { run(); });
    }
  }
  wake_.notify_one();
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    --idle_;
    // After stopping_ is set, a thread keeps taking tasks and exits only once the queue is empty.
    if (tasks_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace mirel::host
