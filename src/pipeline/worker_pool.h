// SPDX-License-Identifier: MIT
// The program's worker threads: one pool for a whole command, serving every member.
//
// Jobs are queued in the order they are submitted and taken by whichever worker is free. The
// owner of a job waits for exactly the job it needs next, so results can be used strictly in
// order while workers run ahead. A pool may end up with fewer workers than asked for, or none,
// when the system refuses threads; with none, a submitted job runs at once on the thread that
// submits it, so the work is the same and only slower.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace vek {

class WorkerPool {
 public:
  // One piece of work. Its owner keeps it alive, and does not submit it again, until Wait
  // has returned for it.
  class Job {
   public:
    std::function<void()> run;

   private:
    friend class WorkerPool;
    bool done = true;
    std::exception_ptr error;
  };

  // For `threads` of 2 or more starts that many workers through `start`, going on with those
  // it got when the system refuses one; for 1 (or less) starts none, and the calling thread
  // does all the work. Never throws for lack of threads.
  explicit WorkerPool(int threads, ThreadStarter start = StartThread);
  // Waits for the running jobs, drops the ones not yet started and joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The number of workers running (0: jobs run on the thread that submits them).
  int size() const { return static_cast<int>(workers_.size()); }
  // How many jobs can usefully run at once: the workers, but no more than the CPUs this
  // process may run on (at least 1).
  int parallelism() const { return parallelism_; }

  // Queues `job` for a worker, or with no worker runs it now.
  void Submit(Job& job);
  // Blocks until `job` has run; rethrows what it threw.
  void Wait(Job& job);
  // Starts a helper thread of the caller's own (a writer beside the workers) the way the
  // workers were started; false when the system refuses it.
  bool StartHelper(std::thread& thread, std::function<void()> body);

 private:
  void Run();

  ThreadStarter start_;
  std::mutex mutex_;
  std::condition_variable jobReady_;
  std::condition_variable jobDone_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  int parallelism_ = 1;
  std::vector<std::thread> workers_;
};

}  // namespace vek
