// A fixed set of worker threads that run one job per numbered slot.
//
// The main thread owns the slots (block buffers), submits a slot once it is filled and waits
// for exactly the slot it needs next, so results can be consumed strictly in order while
// workers run ahead. Every stream call stays on the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vek {

// One worker per core, at least 1.
int DefaultThreadCount();

class WorkerPool {
 public:
  // Starts `threads` workers; `work(slot, worker)` runs a submitted slot on worker number
  // `worker` (0 to threads - 1), so each worker can keep state of its own.
  WorkerPool(int threads, int slots, std::function<void(int slot, int worker)> work);
  // Drops the jobs not yet started, waits for the running ones and joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(int slot);
  // Blocks until the job of `slot` has run; rethrows what it threw.
  void Wait(int slot);

 private:
  void Run(int worker);

  std::function<void(int, int)> work_;
  std::mutex mutex_;
  std::condition_variable jobReady_;
  std::condition_variable jobDone_;
  std::deque<int> queue_;
  std::vector<char> done_;
  std::vector<std::exception_ptr> errors_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vek
