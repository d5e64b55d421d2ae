// SPDX-License-Identifier: MIT
// The block pipeline finishes items strictly in order for every thread count, across member
// boundaries, and the first failure in order decides what happens: a failure that ends the
// run stops it right there (every item before it finished, none after it), and a failure that
// gives up one member skips the rest of that member and goes on with the next. Reading runs
// on into the next member while the last blocks of the one before are still being worked on
// and written. A reader and a writer given as two objects each keep to their own thread.
#include "pipeline/block_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace vek {
namespace {

// Polls `done` for up to two seconds; true once it holds.
template <typename Pred>
bool Eventually(Pred done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Items 0..count-1 in members of `perMember` items; item count-1 is the last. Item `failAt`
// fails in Finish (or, with throwOnRead, throws while being read). With skipMember its
// failure gives up only its member, which the reader then stops reading, as packing does;
// otherwise it ends the run, as restoring does.
struct FakeSide {
  struct Item {
    int number = -1;
    int result = 0;
  };
  struct Codec {};
  FakeSide(int items, int itemsPerMember, int failingItem = -1, bool giveUpMember = false,
           bool throwWhileReading = false)
      : count(items),
        perMember(itemsPerMember),
        failAt(failingItem),
        skipMember(giveUpMember),
        throwOnRead(throwWhileReading) {}
  int count;
  int perMember;
  int failAt;
  bool skipMember;
  bool throwOnRead;
  int nextNumber = 0;
  std::vector<int> finished;
  std::atomic<int> givenUp{-1};  // the member the writer gave up, for the reader
  static inline std::atomic<int> working{0};

  int MemberOf(int number) const { return number / perMember; }
  void Read(Item& b) {
    if (MemberOf(nextNumber) == givenUp.load() && nextNumber < count)
      nextNumber = (MemberOf(nextNumber) + 1) * perMember;
    b.number = std::min(nextNumber++, count - 1);
    if (throwOnRead && b.number == failAt) throw std::runtime_error("read failed");
  }
  bool NeedsWork(const Item&) const { return true; }
  bool IsLastRead(const Item& b) const { return b.number == count - 1; }
  static void Work(Codec&, Item& b) {
    ++working;
    // Later blocks finish sooner, so workers complete out of order.
    volatile int spin = (64 - b.number % 64) * 500;
    while (spin > 0)
      spin = spin - 1;
    b.result = b.number * 2;
    --working;
  }
  ItemStep Finish(const Item& b) {
    EXPECT_EQ(b.result, b.number * 2) << "finished before its work was done";
    if (MemberOf(b.number) == givenUp.load()) return ItemStep::kContinue;
    finished.push_back(b.number);
    if (b.number == failAt) {
      if (!skipMember) return ItemStep::kFailed;
      givenUp.store(MemberOf(b.number));
    }
    return b.number == count - 1 ? ItemStep::kDone : ItemStep::kContinue;
  }
};

std::vector<int> Upto(int n) {
  std::vector<int> v;
  for (int i = 0; i <= n; ++i)
    v.push_back(i);
  return v;
}

constexpr int kThreadCounts[] = {1, 2, 3, 8};

TEST(BlockPipelineTest, FinishesEveryItemInOrderThroughOnePool) {
  for (int threads : kThreadCounts) {
    WorkerPool pool(threads);
    // One pool serves run after run.
    for (int run = 0; run < 3; ++run) {
      FakeSide side{100, 7};
      EXPECT_TRUE(BlockPipeline(side, &pool).Run());
      EXPECT_EQ(side.finished, Upto(99)) << threads;
      EXPECT_EQ(FakeSide::working.load(), 0);
    }
  }
}

TEST(BlockPipelineTest, AFailureThatEndsTheRunStopsItAtEveryItem) {
  for (int threads : kThreadCounts) {
    WorkerPool pool(threads);
    for (int failAt = 0; failAt < 40; ++failAt) {
      FakeSide side{40, 7, failAt};
      EXPECT_FALSE(BlockPipeline(side, &pool).Run());
      EXPECT_EQ(side.finished, Upto(failAt)) << failAt << " threads " << threads;
      EXPECT_EQ(FakeSide::working.load(), 0);  // no job outlives the run
    }
  }
}

TEST(BlockPipelineTest, AFailureThatGivesUpAMemberSkipsOnlyTheRestOfIt) {
  for (int threads : kThreadCounts) {
    WorkerPool pool(threads);
    for (int failAt = 0; failAt < 40; ++failAt) {
      FakeSide side{40, 7, failAt, true};
      std::vector<int> expected;
      for (int n = 0; n < 40; ++n) {
        if (n / 7 != failAt / 7 || n <= failAt) expected.push_back(n);
      }
      // The run ends with kDone at the last item unless the last member was given up
      // before it.
      EXPECT_EQ(BlockPipeline(side, &pool).Run(), failAt == 39 || failAt / 7 != 39 / 7) << failAt;
      EXPECT_EQ(side.finished, expected) << failAt << " threads " << threads;
      EXPECT_EQ(FakeSide::working.load(), 0);
    }
  }
}

TEST(BlockPipelineTest, AFailureThrownWhileReadingComesAfterTheItemsBeforeIt) {
  for (int threads : kThreadCounts) {
    WorkerPool pool(threads);
    for (int failAt : {0, 6, 7, 30}) {
      FakeSide side{40, 7, failAt, false, true};
      EXPECT_THROW(BlockPipeline(side, &pool).Run(), std::runtime_error);
      EXPECT_EQ(side.finished, Upto(failAt - 1)) << failAt << " threads " << threads;
      EXPECT_EQ(FakeSide::working.load(), 0);
    }
  }
}

// Reading, working and writing at the same time. Work on item 3, the last block of a
// member, waits until item 4, the next member's first, has been read: that happens only when
// the pipeline does not drain between members. Finish of item 0 and Read of item 1 each wait
// until the other has begun: that happens only when a thread of its own writes.
struct OverlapSide {
  struct Item {
    int number = -1;
  };
  struct Codec {};
  static inline std::atomic<int> read{0};
  static inline std::atomic<bool> finishBegun{false};
  static inline std::atomic<bool> readBegun{false};
  static inline std::atomic<bool> workOverlapped{false};
  static inline std::atomic<bool> writeOverlapped{false};
  int count = 12;

  void Read(Item& b) {
    if (read.load() == 1) {
      readBegun = true;
      if (Eventually([] { return finishBegun.load(); })) writeOverlapped = true;
    }
    b.number = read++;
  }
  bool NeedsWork(const Item&) const { return true; }
  bool IsLastRead(const Item& b) const { return b.number == count - 1; }
  static void Work(Codec&, Item& b) {
    if (b.number == 3 && Eventually([] { return read.load() > 4; })) workOverlapped = true;
  }
  ItemStep Finish(const Item& b) {
    if (b.number == 0) {
      finishBegun = true;
      Eventually([] { return readBegun.load(); });
    }
    return b.number == count - 1 ? ItemStep::kDone : ItemStep::kContinue;
  }
};

TEST(BlockPipelineTest, ReadsTheNextMemberWhileWorkingAndWritesBesideTheReader) {
  for (int threads : {2, 8}) {
    WorkerPool pool(threads);
    OverlapSide::read = 0;
    OverlapSide::finishBegun = OverlapSide::readBegun = false;
    OverlapSide::workOverlapped = OverlapSide::writeOverlapped = false;
    OverlapSide side;
    EXPECT_TRUE(BlockPipeline(side, &pool).Run());
    EXPECT_TRUE(OverlapSide::workOverlapped) << threads;
    EXPECT_TRUE(OverlapSide::writeOverlapped) << threads;
  }
}

// A reader and a writer of their own: every Read on the calling thread, every Finish on the
// one writer thread (the calling thread when the pool has no workers), each item handed on
// in order.
struct OwnThreadReader {
  using Item = FakeSide::Item;
  using Codec = FakeSide::Codec;
  int next = 0;
  int count = 40;
  std::vector<std::thread::id> threads;
  void Read(Item& b) {
    threads.push_back(std::this_thread::get_id());
    b.number = next++;
  }
  bool NeedsWork(const Item&) const { return true; }
  bool IsLastRead(const Item& b) const { return b.number == count - 1; }
  static void Work(Codec&, Item& b) { b.result = b.number * 2; }
};
struct OwnThreadWriter {
  std::vector<int> finished;
  std::vector<std::thread::id> threads;
  ItemStep Finish(const FakeSide::Item& b) {
    EXPECT_EQ(b.result, b.number * 2) << "finished before its work was done";
    threads.push_back(std::this_thread::get_id());
    finished.push_back(b.number);
    return b.number == 39 ? ItemStep::kDone : ItemStep::kContinue;
  }
};

TEST(BlockPipelineTest, AReaderAndAWriterEachKeepToTheirOwnThread) {
  for (int threads : kThreadCounts) {
    WorkerPool pool(threads);
    OwnThreadReader reader;
    OwnThreadWriter writer;
    EXPECT_TRUE(BlockPipeline(reader, writer, &pool).Run());
    EXPECT_EQ(writer.finished, Upto(39)) << threads;
    const std::thread::id caller = std::this_thread::get_id();
    EXPECT_EQ(std::count(reader.threads.begin(), reader.threads.end(), caller), 40) << threads;
    ASSERT_FALSE(writer.threads.empty());
    const std::thread::id writing = writer.threads.front();
    EXPECT_EQ(std::count(writer.threads.begin(), writer.threads.end(), writing), 40) << threads;
    EXPECT_EQ(writing == caller, pool.size() == 0) << threads;
  }
}

}  // namespace
}  // namespace vek
