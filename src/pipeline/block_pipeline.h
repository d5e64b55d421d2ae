// SPDX-License-Identifier: MIT
// The block pipeline shared by packing and restoring: one run over every item of every member
// of a command, read in order, worked on by the pool and finished in order (README, "How it
// works"). Each item's outcome, and a failure thrown while reading or working on it, is acted
// on when the writer reaches it, so the first failure in order decides, as in a plain loop.
// Finish returns only once nothing of the run is in flight; memory is a ring of slots,
// whatever the input's size or the thread count.
//
// A Reader, used on the calling thread alone (but for Work), provides:
//   Item, Codec                  default-constructible
//   void Read(Item&)             fills the next item (may throw)
//   bool NeedsWork(const Item&) const
//   bool IsLastRead(const Item&) const    nothing is to be read after this item
//   static void Work(Codec&, Item&)       on a worker, with no state but the item's
// A Writer, used on the writer thread alone (the calling thread when there is none), provides:
//   ItemStep Finish(Item&)       strictly in order (may throw); kDone or kFailed ends the run
// One object may be both, when its two halves are small (BlockPipeline(side, pool)). What
// the two share is theirs to guard; the pipeline hands each item from the one to the other.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "pipeline/worker_pool.h"
#include "platform/interrupts.h"
#include "platform/trace.h"

namespace vek {

// What finishing an item says: go on, or end the run well (kDone) or badly (kFailed).
enum class ItemStep { kContinue, kDone, kFailed };

// Items in flight per job that can run at once, and in all. A few per job let the reader
// stay ahead while one slow item holds up the writer; the cap keeps memory flat.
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
      try {
        all_.reserve(all_.size() + 1);
        all_.push_back(std::make_unique<Codec>());
        return *all_.back();
      } catch (const std::bad_alloc&) {
        // Out of memory for another codec: the jobs share the ones there are, and only when
        // there is none does the failure stand.
        if (all_.empty()) throw;
        most_ = static_cast<int>(all_.size());
        returned_.wait(lock, [&] { return !free_.empty(); });
      }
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

// One run of the items of a Reader and a Writer through a pool, in the named steps of the
// essay above: Read fills a slot and hands it to a worker, Work runs the codec on a worker,
// Finish acts on one item in order; WriterLoop is the writer thread's, ReaderLoop the calling
// thread's beside it, and ReadAndWriteLoop the calling thread's alone; Drain waits for what is
// still in flight once the run has ended. A pipeline runs once: make one per run.
template <typename Reader, typename Writer = Reader>
class BlockPipeline {
 public:
  // `pool` may be null: the calling thread then does everything.
  BlockPipeline(Reader& reader, Writer& writer, WorkerPool* pool)
      : reader_(reader),
        writer_(writer),
        workers_(pool != nullptr ? *pool : own_.emplace(1)),
        slots_(workers_.size() == 0
                   ? 1
                   : std::min(kMostItemsInFlight, kItemsPerParallelJob * workers_.parallelism())),
        shelf_(workers_.parallelism()),
        ring_(MakeRing(slots_)) {
    for (Slot& s : ring_)
      s.job.run = [this, &s] { Work(s); };
  }
  // One object as both reader and writer.
  BlockPipeline(Reader& side, WorkerPool* pool) requires std::is_same_v<Reader, Writer>
      : BlockPipeline(side, side, pool) {}
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Runs the items until one finishes the run; true when it ended with kDone (false also
  // when reading ended and nothing finished the run). Rethrows, on the calling thread, a
  // failure thrown while reading, working on or finishing an item, after every item before
  // it has finished.
  bool Run() {
    std::thread writer;
    if (workers_.size() > 0 && workers_.StartHelper(writer, [this] {
          VEK_TRACE_THREAD("writer");
          WriterLoop();
        })) {
      ReaderLoop();
      writer.join();
    } else {
      ReadAndWriteLoop();
    }
    Drain();
    if (error_) std::rethrow_exception(error_);
    return result_ == ItemStep::kDone;
  }

 private:
  using Item = typename Reader::Item;
  using Codec = typename Reader::Codec;
  struct Slot {
    Item item;
    WorkerPool::Job job;
    std::exception_ptr thrown;
    bool worked = false;
    bool last = false;
  };

  // The ring of `slots` slots, or of fewer when memory runs short (down to one, a plain
  // loop's); `slots` is set to the number made.
  static std::vector<Slot> MakeRing(int& slots) {
    for (;;) {
      try {
        return std::vector<Slot>(static_cast<std::size_t>(slots));
      } catch (const std::bad_alloc&) {
        if (slots == 1) throw;
        slots = std::max(1, slots / 2);
      }
    }
  }
  Slot& At(std::int64_t n) { return ring_[static_cast<std::size_t>(n % slots_)]; }

  // Reads item `n` into its slot and hands it to a worker; says whether reading is over.
  bool Read(std::int64_t n) {
    Slot& s = At(n);
    s.thrown = nullptr;
    s.worked = false;
    try {
      VEK_TRACE_SPAN("read");
      reader_.Read(s.item);
      s.last = reader_.IsLastRead(s.item);
      if (reader_.NeedsWork(s.item)) {
        s.worked = true;
        workers_.Submit(s.job);
      }
    } catch (...) {
      s.thrown = std::current_exception();
      s.last = true;
    }
    return s.last;
  }

  // On a worker: the reader's work on the slot's item, with a codec off the shelf.
  void Work(Slot& s) {
    Codec& codec = shelf_.Take();
    struct Back {
      CodecShelf<Codec>& shelf;
      Codec& codec;
      ~Back() { shelf.Give(codec); }
    } back{shelf_, codec};
    VEK_TRACE_SPAN("codec");
    Reader::Work(codec, s.item);
  }

  // Finishes item `n` once its work is done; a failure thrown for it is kept in error_ and
  // ends the run.
  ItemStep Finish(std::int64_t n) {
    Slot& s = At(n);
    try {
      if (s.worked) {
        s.worked = false;
        VEK_TRACE_SPAN("wait for block");
        workers_.Wait(s.job);
      }
      if (s.thrown) std::rethrow_exception(s.thrown);
      // A stop request (a signal) ends the run here, as a failure that shows nothing.
      if (StopRequested()) return ItemStep::kFailed;
      VEK_TRACE_SPAN("write");
      return writer_.Finish(s.item);
    } catch (...) {
      error_ = std::current_exception();
      return ItemStep::kFailed;
    }
  }

  // The writer thread: finishes each item as soon as it has been read, until an item ends
  // the run or reading is over and everything read is finished.
  void WriterLoop() {
    for (;;) {
      {
        VEK_TRACE_SPAN("wait for read");
        std::unique_lock<std::mutex> lock(mutex_);
        itemRead_.wait(lock, [&] { return nextWrite_ < nextRead_ || readingOver_; });
        if (nextWrite_ == nextRead_) break;  // reading is over and everything is finished
      }
      ItemStep step = Finish(nextWrite_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++nextWrite_;
        if (step != ItemStep::kContinue) {
          result_ = step;
          stop_ = true;
        }
      }
      itemWritten_.notify_one();
      if (step != ItemStep::kContinue) break;
    }
  }

  // The calling thread beside the writer: reads items while the ring has room, until reading
  // is over or the writer has ended the run.
  void ReaderLoop() {
    for (bool over = false; !over;) {
      {
        VEK_TRACE_SPAN("wait for room");
        std::unique_lock<std::mutex> lock(mutex_);
        itemWritten_.wait(lock, [&] { return stop_ || nextRead_ - nextWrite_ < slots_; });
        if (stop_) break;
      }
      over = Read(nextRead_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++nextRead_;
        readingOver_ = over;
      }
      itemRead_.notify_one();
    }
  }

  // The calling thread with no writer thread: reads ahead as far as the ring allows, then
  // finishes the oldest item itself. Nothing else touches the counters.
  void ReadAndWriteLoop() {
    bool over = false;
    while (!stop_) {
      while (!over && nextRead_ - nextWrite_ < slots_)
        over = Read(nextRead_++);
      if (nextWrite_ == nextRead_) break;
      ItemStep step = Finish(nextWrite_++);
      if (step != ItemStep::kContinue) {
        result_ = step;
        stop_ = true;
      }
    }
  }

  // The run has ended: waits for the jobs of the items it did not finish, which still use
  // their slots, before the ring goes. What they threw no longer matters.
  void Drain() {
    for (std::int64_t n = nextWrite_; n < nextRead_; ++n) {
      Slot& s = At(n);
      if (!s.worked) continue;
      s.worked = false;
      try {
        workers_.Wait(s.job);
      } catch (...) {
      }
    }
  }

  Reader& reader_;                 // the calling thread's
  Writer& writer_;                 // the writer thread's (the calling thread's without one)
  std::optional<WorkerPool> own_;  // the pool without workers when none is given
  WorkerPool& workers_;
  int slots_;  // set once, by MakeRing
  CodecShelf<Codec> shelf_;
  std::vector<Slot> ring_;
  std::exception_ptr error_;  // the failure that ended the run, rethrown by Run

  std::mutex mutex_;
  std::condition_variable itemRead_;     // the writer waits for the reader
  std::condition_variable itemWritten_;  // the reader waits for room in the ring
  std::int64_t nextRead_ = 0;            // items read so far
  std::int64_t nextWrite_ = 0;           // items finished so far
  bool readingOver_ = false;
  bool stop_ = false;
  ItemStep result_ = ItemStep::kFailed;
};

}  // namespace vek
