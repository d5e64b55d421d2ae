// SPDX-License-Identifier: MIT
#include "pipeline/worker_pool.h"

#include <algorithm>
#include <new>

#include "platform/trace.h"

namespace vek {

// The vector is reserved before any thread starts, so a started thread is moved into it without an
// allocation that could throw and destroy a joinable std::thread. With 8 asked for and memory
// short, the reservation is tried for 8, 4, 2 and 1; if all fail, the capacity stays 0 and no
// worker starts.
WorkerPool::WorkerPool(int threads, ThreadStarter start) : start_(std::move(start)) {
  if (threads >= 2) {
    // Room for the workers first, so that keeping a started one never fails; with too little
    // memory for all, fewer are started.
    for (;; threads /= 2) {
      try {
        workers_.reserve(static_cast<std::size_t>(threads));
        break;
      } catch (const std::bad_alloc&) {
        if (threads < 2) break;
      }
    }
    for (int w = 0; w < threads && workers_.capacity() > workers_.size(); ++w) {
      std::thread t;
      if (!start_(t, [this] { Run(); })) break;
      workers_.push_back(std::move(t));
    }
  }
  // Eight workers on four CPUs give 4; with no worker the initial 1 stands.
  if (!workers_.empty()) parallelism_ = std::max(1, std::min(size(), AvailableCpuCount()));
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Queued jobs are dropped unrun and their done stays false, so no owner may still be waiting
    // for one.
    queue_.clear();
  }
  jobReady_.notify_all();
  for (std::thread& t : workers_)
    t.join();
}

void WorkerPool::Submit(Job& job) {
  if (workers_.empty()) {
    job.error = nullptr;
    try {
      job.run();
    } catch (...) {
      job.error = std::current_exception();
    }
    job.done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued before done is cleared, so a push that throws leaves the job marked done and a Wait
    // for it does not block. The lock keeps workers from taking the job in between.
    queue_.push_back(&job);
    job.done = false;
    job.error = nullptr;
  }
  jobReady_.notify_one();
}

void WorkerPool::Wait(Job& job) {
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    jobDone_.wait(lock, [&] { return job.done; });
    // Moves the exception out of the job, so it is rethrown once, and after the lock is released.
    std::swap(error, job.error);
  }
  if (error) std::rethrow_exception(error);
}

bool WorkerPool::StartHelper(std::thread& thread, std::function<void()> body) {
  return start_(thread, std::move(body));
}

void WorkerPool::Run() {
  VEK_TRACE_THREAD("worker");
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Tested before the queue, so stopping wins over waiting work.
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    std::exception_ptr error;
    try {
      job->run();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
      job->error = error;
    }
    // Wakes every waiter, because owners of different jobs share this condition. The job itself is
    // not touched here: once the lock is released, its owner may already have destroyed it.
    jobDone_.notify_all();
  }
}

}  // namespace vek
