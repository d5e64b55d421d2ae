// The block pipeline finishes blocks strictly in order for every thread count, and the first
// failure in block order, whether it comes from the work on a block or from reading it, stops
// the run right there: every block before it is finished, none after it.
#include "codec/block_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace vek {
namespace {

// Numbers blocks 0..count-1; block `failAt` fails in the work (or, with throwOnRead, throws
// while being read); block count-1 is the last.
struct FakeSide {
  struct Block {
    int number = -1;
    int result = 0;
  };
  struct Codec {};
  FakeSide(int count, int failAt = -1, bool throwOnRead = false)
      : count(count), failAt(failAt), throwOnRead(throwOnRead) {}
  int count;
  int failAt;
  bool throwOnRead;
  int nextNumber = 0;
  std::vector<int> finished;
  static inline std::atomic<int> working{0};

  void Read(Block& b) {
    b.number = nextNumber++;
    if (throwOnRead && b.number == failAt) throw std::runtime_error("read failed");
  }
  bool NeedsWork(const Block&) const { return true; }
  bool IsLastRead(const Block& b) const { return b.number == count - 1; }
  static void Work(Codec&, Block& b) {
    ++working;
    // Later blocks finish sooner, so workers complete out of order.
    volatile int spin = (64 - b.number % 64) * 2000;
    while (spin > 0)
      spin = spin - 1;
    b.result = b.number * 2;
    --working;
  }
  BlockStep Finish(const Block& b) {
    EXPECT_EQ(b.result, b.number * 2) << "finished before its work was done";
    finished.push_back(b.number);
    if (b.number == failAt) return BlockStep::kFailed;
    return b.number == count - 1 ? BlockStep::kDone : BlockStep::kContinue;
  }
};

std::vector<int> Upto(int n) {
  std::vector<int> v;
  for (int i = 0; i <= n; ++i)
    v.push_back(i);
  return v;
}

TEST(BlockPipelineTest, FinishesEveryBlockInOrder) {
  for (int threads : {1, 2, 3, 8}) {
    FakeSide side{100};
    EXPECT_TRUE(RunBlocks(side, threads));
    EXPECT_EQ(side.finished, Upto(99)) << threads;
    EXPECT_EQ(FakeSide::working.load(), 0);
  }
}

TEST(BlockPipelineTest, AFailedBlockStopsTheRunThere) {
  for (int failAt : {0, 1, 7, 50, 99}) {
    for (int threads : {1, 2, 3, 8}) {
      FakeSide side{100, failAt};
      EXPECT_FALSE(RunBlocks(side, threads));
      EXPECT_EQ(side.finished, Upto(failAt)) << failAt << " threads " << threads;
      EXPECT_EQ(FakeSide::working.load(), 0);  // no worker outlives the run
    }
  }
}

TEST(BlockPipelineTest, AFailureThrownWhileReadingComesAfterTheBlocksBeforeIt) {
  for (int threads : {1, 2, 3, 8}) {
    FakeSide side{100, 30, true};
    EXPECT_THROW(RunBlocks(side, threads), std::runtime_error);
    EXPECT_EQ(side.finished, Upto(29)) << threads;
    EXPECT_EQ(FakeSide::working.load(), 0);
  }
}

}  // namespace
}  // namespace vek
