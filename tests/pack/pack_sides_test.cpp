// SPDX-License-Identifier: MIT
// A pack run's block buffers belong to its blocks alone: the reading side lends a block's
// buffers to each block it reads and to no other item (a member's header, the end of its
// input, the end of the run), and the writing side gives every one back, so a run holds no
// more buffers than it has blocks in flight, however long its inputs are.
#include "pack/pack_sides.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_support.h"

namespace vek {
namespace {

using Kind = PackItem::Kind;

TEST(PackSidesTest, OnlyABlockCarriesBuffersFilledWithItsBytes) {
  test::TempDir dir;
  test::NoticeCapture notices;
  const test::Bytes shortFile = test::Pattern(1000, 1);
  const test::Bytes fullBlock = test::Pattern(BlockSize, 2);
  test::WriteBytes(dir.file("empty.dat"), {});
  test::WriteBytes(dir.file("short.dat"), shortFile);
  test::WriteBytes(dir.file("full.dat"), fullBlock);
  const std::vector<std::string> paths = {dir.file("empty.dat"), dir.file("missing.dat"),
                                          dir.file("short.dat"), dir.file("full.dat")};
  PackHandoff handoff;
  PackReader reader(paths, handoff);

  std::vector<Kind> kinds;
  std::vector<const test::Bytes*> contents = {&shortFile, &fullBlock};
  PackItem item;
  do {
    item = PackItem();
    reader.Read(item);
    kinds.push_back(item.kind);
    EXPECT_EQ(item.block != nullptr, item.kind == Kind::kData) << kinds.size();
    if (item.kind == Kind::kData && item.block != nullptr) {
      const test::Bytes& want = *contents.front();
      contents.erase(contents.begin());
      ASSERT_EQ(item.rawLength, static_cast<std::int32_t>(want.size()));
      EXPECT_EQ(std::memcmp(item.block->raw.data(), want.data(), want.size()), 0);
    }
  } while (!reader.IsLastRead(item));
  EXPECT_EQ(kinds,
            (std::vector<Kind>{Kind::kHeader, Kind::kEndOfInput, Kind::kHeader, Kind::kData,
                               Kind::kHeader, Kind::kData, Kind::kEndOfInput, Kind::kRunEnd}));
  EXPECT_TRUE(notices.notices().empty());
}

TEST(PackSidesTest, ARunHoldsNoMoreBuffersThanItHasItemsInFlight) {
  test::TempDir dir;
  test::NoticeCapture notices;
  // More blocks than a ring of eight workers has slots, and members with no block.
  constexpr int kBlocks = 5 * kItemsPerParallelJob * 2;
  test::WriteBytes(dir.file("long.dat"), test::Pattern(std::size_t{kBlocks} * BlockSize, 3));
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    const std::string name = dir.file("empty" + std::to_string(i) + ".dat");
    test::WriteBytes(name, {});
    paths.push_back(name);
  }
  paths.push_back(dir.file("long.dat"));

  for (int threads : {1, 2, 3, 8}) {
    const std::string archive = dir.file("archive.z");
    StreamCloser out(do_fopen(archive, "wb"));
    ASSERT_NE(out.get(), 0);
    WorkerPool pool(threads);
    PackHandoff handoff;
    PackReader reader(paths, handoff);
    PackWriter writer(out.get(), nullptr, handoff);
    EXPECT_TRUE(BlockPipeline(reader, writer, &pool).Run());
    ASSERT_EQ(writer.outcome().packed.size(), paths.size());
    EXPECT_EQ(writer.outcome().packed.back().blocks.size(), std::size_t{kBlocks});
    // With no worker the run is a plain loop in one slot: one buffer serves every block.
    const int slots = pool.size() == 0 ? 1 : kItemsPerParallelJob * pool.parallelism();
    EXPECT_GE(handoff.buffers.made(), 1) << threads;
    EXPECT_LE(handoff.buffers.made(), slots) << threads;
  }
  EXPECT_TRUE(notices.notices().empty());
}

}  // namespace
}  // namespace vek
