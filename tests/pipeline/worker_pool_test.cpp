// SPDX-License-Identifier: MIT
// The worker pool rethrows what a job threw, at the Wait for that job, and goes on with the
// threads the system gives it: a pool whose thread starts are refused still does all the
// work, in order, with the same result.
#include "pipeline/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "pipeline/block_pipeline.h"

namespace vek {
namespace {

// Starts threads until the `refuseAt`th start (counted from 1), which and every later one it
// refuses as the system does at its process limit; counts the starts asked for.
struct RefusingStarter {
  int refuseAt;
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  bool operator()(std::thread& t, std::function<void()> body) const {
    if (++*asked >= refuseAt) return false;
    return StartThread(t, std::move(body));
  }
};

TEST(WorkerPoolTest, WaitRethrowsWhatTheJobThrewAndThePoolGoesOn) {
  for (int threads : {1, 4}) {
    WorkerPool pool(threads);
    std::vector<WorkerPool::Job> jobs(6);
    std::atomic<int> ran{0};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      jobs[i].run = [i, &ran] {
        ++ran;
        if (i == 2) throw std::runtime_error("job 2 failed");
      };
      pool.Submit(jobs[i]);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (i == 2) {
        try {
          pool.Wait(jobs[i]);
          ADD_FAILURE() << "Wait swallowed the job's exception, threads " << threads;
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "job 2 failed");
        }
      } else {
        EXPECT_NO_THROW(pool.Wait(jobs[i]));
      }
    }
    EXPECT_EQ(ran.load(), 6);
    // The exception was handed over once: the job runs again cleanly.
    jobs[2].run = [] {};
    pool.Submit(jobs[2]);
    EXPECT_NO_THROW(pool.Wait(jobs[2]));
  }
}

// Items 0..49 whose work doubles them, finished in order.
struct DoublingSide {
  struct Item {
    int number = 0;
    int result = 0;
    std::thread::id worker;
  };
  struct Codec {};
  int next = 0;
  std::vector<int> results;
  std::vector<std::thread::id> workers;
  void Read(Item& b) { b.number = next++; }
  bool NeedsWork(const Item&) const { return true; }
  bool IsLastRead(const Item& b) const { return b.number == 49; }
  static void Work(Codec&, Item& b) {
    b.result = 2 * b.number;
    b.worker = std::this_thread::get_id();
  }
  ItemStep Finish(const Item& b) {
    results.push_back(b.result);
    workers.push_back(b.worker);
    return b.number == 49 ? ItemStep::kDone : ItemStep::kContinue;
  }
};

TEST(WorkerPoolTest, RefusedThreadStartsLeaveTheWorkAndItsResultAlone) {
  std::vector<int> expected;
  for (int n = 0; n < 50; ++n)
    expected.push_back(2 * n);
  // Four workers asked for; the writer's start comes after theirs. Refusing the first start
  // leaves no worker; refusing the fifth leaves four workers and no writer thread.
  for (int refuseAt : {1, 2, 4, 5, 99}) {
    RefusingStarter starter{refuseAt};
    WorkerPool pool(4, starter);
    EXPECT_EQ(pool.size(), std::min(refuseAt - 1, 4)) << refuseAt;
    DoublingSide side;
    EXPECT_TRUE(BlockPipeline(side, &pool).Run()) << refuseAt;
    EXPECT_EQ(side.results, expected) << refuseAt;
    if (pool.size() == 0) {
      // With no worker, the calling thread did every block itself.
      for (std::thread::id id : side.workers)
        EXPECT_EQ(id, std::this_thread::get_id());
    }
  }
}

TEST(WorkerPoolTest, OnePoolStartsItsWorkersOnceForEveryRun) {
  RefusingStarter starter{1000};
  WorkerPool pool(3, starter);
  EXPECT_EQ(starter.asked->load(), 3);
  for (int run = 0; run < 4; ++run) {
    DoublingSide side;
    EXPECT_TRUE(BlockPipeline(side, &pool).Run());
  }
  // One writer thread per run, no new workers.
  EXPECT_EQ(starter.asked->load(), 3 + 4);
}

// Items whose work takes a moment, so that every worker is busy at once; counts the codecs
// made and the most jobs working together.
struct CountingSide {
  struct Item {
    int number = 0;
  };
  struct Codec {
    Codec() { ++made; }
  };
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> working{0};
  static inline std::atomic<int> mostWorking{0};
  int next = 0;
  void Read(Item& b) { b.number = next++; }
  bool NeedsWork(const Item&) const { return true; }
  bool IsLastRead(const Item& b) const { return b.number == 199; }
  static void Work(Codec&, Item&) {
    int now = ++working;
    for (int most = mostWorking.load();
         now > most && !mostWorking.compare_exchange_weak(most, now);)
      ;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --working;
  }
  ItemStep Finish(const Item& b) { return b.number == 199 ? ItemStep::kDone : ItemStep::kContinue; }
};

// Workers beyond the CPUs cannot run at once: the pool says so, and the pipeline makes no
// more codecs (each a large buffer) than that.
TEST(WorkerPoolTest, MoreWorkersThanCpusRunNoMoreJobsAtOnceThanCpus) {
  const int cpus = AvailableCpuCount();
  WorkerPool pool(cpus + 3);
  EXPECT_EQ(pool.size(), cpus + 3);
  EXPECT_EQ(pool.parallelism(), cpus);
  CountingSide::made = CountingSide::working = CountingSide::mostWorking = 0;
  CountingSide side;
  EXPECT_TRUE(BlockPipeline(side, &pool).Run());
  EXPECT_GE(CountingSide::made.load(), 1);
  EXPECT_LE(CountingSide::made.load(), cpus);
  EXPECT_LE(CountingSide::mostWorking.load(), cpus);
}

}  // namespace
}  // namespace vek
