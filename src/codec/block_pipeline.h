// The block pipeline shared by packing and restoring.
//
// The calling thread reads blocks in order, a codec turns each into its result, and the
// calling thread finishes (writes) them strictly in order. With one thread it is a plain loop
// and no thread is started. With more, workers run the codec while the reader keeps up to two
// blocks per worker in flight in a ring of reused blocks, so memory does not depend on the
// input's size. A block's outcome, and a failure thrown while reading it, is acted on only when
// the writer reaches it, so the first failure in block order decides what is written and shown,
// exactly as in the plain loop. Every stream call stays on the calling thread, and no worker
// outlives the call.
//
// A Side provides:
//   Block, Codec           default-constructible; a Codec is used by one thread at a time
//   void Read(Block&)      fills the next block (may throw)
//   bool NeedsWork(const Block&) const, bool IsLastRead(const Block&) const
//   static void Work(Codec&, Block&)
//   BlockStep Finish(const Block&)   writes the block; says whether the run goes on
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "codec/worker_pool.h"

namespace vek {

enum class BlockStep { kContinue, kDone, kFailed };

// Runs the blocks of `side` until one finishes the run; true when it ended with kDone.
template <typename Side>
bool RunBlocks(Side& side, int threads) {
  using Block = typename Side::Block;
  using Codec = typename Side::Codec;
  if (threads <= 1) {
    Block block;
    Codec codec;
    for (;;) {
      side.Read(block);
      if (side.NeedsWork(block)) Side::Work(codec, block);
      BlockStep step = side.Finish(block);
      if (step != BlockStep::kContinue) return step == BlockStep::kDone;
    }
  }
  struct Slot {
    Block block;
    std::exception_ptr thrown;
    bool worked = false;
  };
  const int slots = 2 * threads;
  std::vector<Slot> ring(static_cast<std::size_t>(slots));
  std::vector<Codec> codecs(static_cast<std::size_t>(threads));
  // Declared after the slots, so the workers are joined before the slots go.
  WorkerPool pool(threads, slots, [&](int slot, int worker) {
    Side::Work(codecs[static_cast<std::size_t>(worker)],
               ring[static_cast<std::size_t>(slot)].block);
  });
  std::int64_t nextRead = 0;
  std::int64_t nextWrite = 0;
  bool readingDone = false;
  for (;;) {
    while (!readingDone && nextRead - nextWrite < slots) {
      int slot = static_cast<int>(nextRead % slots);
      Slot& s = ring[static_cast<std::size_t>(slot)];
      s.thrown = nullptr;
      s.worked = false;
      try {
        side.Read(s.block);
        readingDone = side.IsLastRead(s.block);
        if (side.NeedsWork(s.block)) {
          pool.Submit(slot);
          s.worked = true;
        }
      } catch (...) {
        s.thrown = std::current_exception();
        readingDone = true;
      }
      ++nextRead;
    }
    int slot = static_cast<int>(nextWrite % slots);
    Slot& s = ring[static_cast<std::size_t>(slot)];
    if (s.thrown) std::rethrow_exception(s.thrown);
    if (s.worked) pool.Wait(slot);
    BlockStep step = side.Finish(s.block);
    if (step != BlockStep::kContinue) return step == BlockStep::kDone;
    ++nextWrite;
  }
}

}  // namespace vek
