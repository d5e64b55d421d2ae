// The block pipeline shared by packing and restoring: one unbroken run over every block of
// every member of a command.
//
// Three kinds of thread share the work, so that reading, the codec and writing all overlap:
// the calling thread reads items (a member's header, a block, the end of a member) strictly
// in order into a ring of reused slots; the pool's workers run the codec on the blocks that
// need it, each with a codec taken from a small shelf; and a writer thread of the pipeline's
// own finishes (writes) the items strictly in order. The reader runs at most a ring's length
// ahead of the writer, so memory does not depend on the input's size or the thread count,
// and it goes straight on from one member into the next, so no member waits for the one
// before it to drain.
//
// The outcome of each item, and a failure thrown while reading it or working on it, is acted
// on only when the writer reaches it, so the first failure in order decides what is written
// and shown, exactly as in a plain loop. When Finish ends the run, the reader stops, the
// writer ends, and every job still in flight is waited for before the call returns: nothing
// of the run outlives it. A side that must stop reading part of the input early (a member
// that failed part-way) learns of it from its own Finish.
//
// With no workers the calling thread reads, works and finishes one item after another in
// one slot: a plain loop. When the writer thread cannot be started, the calling thread reads
// ahead as far as the ring allows and then finishes the oldest item itself.
//
// A Side provides:
//   Block, Codec                 default-constructible
//   void Read(Block&)            fills the next item, on the calling thread (may throw)
//   bool NeedsWork(const Block&) const
//   bool IsLastRead(const Block&) const   nothing is to be read after this item
//   static void Work(Codec&, Block&)       on a worker
//   BlockStep Finish(Block&)     on the writer, strictly in order (may throw); kDone or
//                                kFailed ends the run
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pipeline/worker_pool.h"

namespace vek {

enum class BlockStep { kContinue, kDone, kFailed };

// Items in flight per job that can run at once, and in all. A few per job let the reader
// stay ahead while one slow block holds up the writer; the cap keeps memory flat.
inline constexpr int kItemsPerParallelJob = 4;
inline constexpr int kMostItemsInFlight = 128;

// Codecs handed to jobs: made on first need and reused, never more than `most` at once, so
// their memory follows the jobs that can really run together rather than the thread count.
template <typename Codec>
class CodecShelf {
 public:
  explicit CodecShelf(int most) : most_(most) {}
  Codec& Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    returned_.wait(lock, [&] { return !free_.empty() || static_cast<int>(all_.size()) < most_; });
    if (free_.empty()) {
      all_.push_back(std::make_unique<Codec>());
      return *all_.back();
    }
    Codec* c = free_.back();
    free_.pop_back();
    return *c;
  }
  void Give(Codec& codec) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(&codec);
    }
    returned_.notify_one();
  }

 private:
  int most_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Codec>> all_;
  std::vector<Codec*> free_;
};

// Runs the items of `side` until one finishes the run; true when it ended with kDone (false
// also when reading ended and nothing finished the run). `pool` may be null: the calling
// thread then does everything. Rethrows, on the calling thread, a failure thrown while
// reading, working on or finishing an item, after every item before it has finished.
template <typename Side>
bool RunBlocks(Side& side, WorkerPool* pool) {
  using Block = typename Side::Block;
  using Codec = typename Side::Codec;
  std::optional<WorkerPool> none;
  WorkerPool& workers = pool != nullptr ? *pool : none.emplace(1);
  const int slots = workers.size() == 0 ? 1
                                        : std::min(kMostItemsInFlight,
                                                   kItemsPerParallelJob * workers.parallelism());
  struct Slot {
    Block block;
    WorkerPool::Job job;
    std::exception_ptr thrown;
    bool worked = false;
    bool last = false;
  };
  CodecShelf<Codec> shelf(workers.parallelism());
  std::vector<Slot> ring(static_cast<std::size_t>(slots));
  for (Slot& s : ring) {
    s.job.run = [&shelf, &s] {
      Codec& codec = shelf.Take();
      struct Back {
        CodecShelf<Codec>& shelf;
        Codec& codec;
        ~Back() { shelf.Give(codec); }
      } back{shelf, codec};
      Side::Work(codec, s.block);
    };
  }
  auto at = [&](std::int64_t n) -> Slot& { return ring[static_cast<std::size_t>(n % slots)]; };

  // Reads item `n` into its slot and hands it to a worker; says whether reading is over.
  auto readItem = [&](std::int64_t n) {
    Slot& s = at(n);
    s.thrown = nullptr;
    s.worked = false;
    try {
      side.Read(s.block);
      s.last = side.IsLastRead(s.block);
      if (side.NeedsWork(s.block)) {
        s.worked = true;
        workers.Submit(s.job);
      }
    } catch (...) {
      s.thrown = std::current_exception();
      s.last = true;
    }
    return s.last;
  };
  // Finishes item `n`; a failure thrown for it is caught into `error` and ends the run.
  std::exception_ptr error;
  auto finishItem = [&](std::int64_t n) {
    Slot& s = at(n);
    try {
      if (s.worked) {
        s.worked = false;
        workers.Wait(s.job);
      }
      if (s.thrown) std::rethrow_exception(s.thrown);
      return side.Finish(s.block);
    } catch (...) {
      error = std::current_exception();
      return BlockStep::kFailed;
    }
  };

  std::mutex mutex;
  std::condition_variable itemRead;     // the writer waits for the reader
  std::condition_variable itemWritten;  // the reader waits for room in the ring
  std::int64_t nextRead = 0;            // items read so far
  std::int64_t nextWrite = 0;           // items finished so far
  bool readingOver = false;
  bool stop = false;
  BlockStep result = BlockStep::kFailed;

  auto writeAll = [&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        itemRead.wait(lock, [&] { return nextWrite < nextRead || readingOver; });
        if (nextWrite == nextRead) break;  // reading is over and everything is finished
      }
      BlockStep step = finishItem(nextWrite);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++nextWrite;
        if (step != BlockStep::kContinue) {
          result = step;
          stop = true;
        }
      }
      itemWritten.notify_one();
      if (step != BlockStep::kContinue) break;
    }
  };

  std::thread writer;
  const bool ownWriter = workers.size() > 0 && workers.StartHelper(writer, writeAll);
  if (ownWriter) {
    for (bool over = false; !over;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        itemWritten.wait(lock, [&] { return stop || nextRead - nextWrite < slots; });
        if (stop) break;
      }
      over = readItem(nextRead);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++nextRead;
        readingOver = over;
      }
      itemRead.notify_one();
    }
    writer.join();
  } else {
    // The calling thread reads ahead and writes in turn; nothing else touches the counters.
    bool over = false;
    while (!stop) {
      while (!over && nextRead - nextWrite < slots)
        over = readItem(nextRead++);
      if (nextWrite == nextRead) break;
      BlockStep step = finishItem(nextWrite++);
      if (step != BlockStep::kContinue) {
        result = step;
        stop = true;
      }
    }
  }
  // The run has ended: wait for the jobs of the items it did not finish, which still use
  // their slots, before the ring goes. What they threw no longer matters.
  for (std::int64_t n = nextWrite; n < nextRead; ++n) {
    Slot& s = at(n);
    if (!s.worked) continue;
    s.worked = false;
    try {
      workers.Wait(s.job);
    } catch (...) {
    }
  }
  if (error) std::rethrow_exception(error);
  return result == BlockStep::kDone;
}

}  // namespace vek
