/*
 * Runs submitted slots on worker threads in queue order and hands each result, or the exception it
 * threw, back through Wait. Submit marks a slot pending and queues it; a worker in Run takes the
 * front slot, calls the work function, then records the outcome and wakes the waiters. One mutex
 * guards the queue, the done flags, the stored errors and the stop flag.
 */
#include "codec/worker_pool.h"

namespace vek {

int DefaultThreadCount() {
  // The standard lets this return 0 when the core count is unknown.
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

// Slots start as done, so waiting on one never submitted returns at once.
WorkerPool::WorkerPool(int threads, int slots, std::function<void(int, int)> work)
    : work_(std::move(work)),
      done_(static_cast<std::size_t>(slots), 1),
      errors_(static_cast<std::size_t>(slots)) {
  workers_.reserve(static_cast<std::size_t>(threads));
  for (int w = 0; w < threads; ++w)
    workers_.emplace_back([this, w] { Run(w); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  jobReady_.notify_all();
  for (std::thread& t : workers_)
    t.join();
}

void WorkerPool::Submit(int slot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[static_cast<std::size_t>(slot)] = 0;
    errors_[static_cast<std::size_t>(slot)] = nullptr;
    queue_.push_back(slot);
  }
  jobReady_.notify_one();
}

void WorkerPool::Wait(int slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobDone_.wait(lock, [&] { return done_[static_cast<std::size_t>(slot)] != 0; });
  if (std::exception_ptr e = errors_[static_cast<std::size_t>(slot)]) {
    // Cleared so that a second Wait on this slot returns normally.
    errors_[static_cast<std::size_t>(slot)] = nullptr;
    std::rethrow_exception(e);
  }
}

void WorkerPool::Run(int worker) {
  for (;;) {
    int slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    std::exception_ptr error;
    try {
      // Called without the lock, so jobs run in parallel.
      work_(slot, worker);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[static_cast<std::size_t>(slot)] = 1;
      errors_[static_cast<std::size_t>(slot)] = error;
    }
    // Waiters for different slots share this condition, so all must wake and recheck.
    jobDone_.notify_all();
  }
}

}  // namespace vek
