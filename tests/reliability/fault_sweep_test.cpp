// SPDX-License-Identifier: MIT
// Fault sweeps: every open, write and read call of a whole pack, every write and read call
// of a whole restore, and every read call of a whole test and listing, is made to fail once.
// After each pack an older archive of the day is still there byte for byte; without one, the
// archive restores every member it holds and the failed member is absent. One message was
// shown each time, and no partial or temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "format/messages.h"
#include "pack/archive_builder.h"
#include "platform/files.h"
#include "restore/archive_lister.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class FaultSweepTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // All thirteen files, a few blocks each, one of them a whole number of blocks.
    std::size_t i = 0;
    for (const MemberRow& row : MemberList()) {
      contents_[row.name] = test::Pattern(test::kMemberSizes[i], static_cast<std::uint32_t>(i + 1));
      test::WriteBytes(source_.file(row.name), contents_[row.name]);
      ++i;
    }
  }

  enum class Call { kOpen, kRead, kWrite };

  // Packs with the Nth call of `role` of the kind failing (none for 0) and returns the notices.
  std::vector<std::string> PackWith(Call call, StreamRole role, std::int64_t nth) {
    test::StreamFaultReset reset;
    if (nth > 0) {
      switch (call) {
        case Call::kOpen:
          InjectOpenFault(nth, StreamFault::kFail, role);
          break;
        case Call::kRead:
          InjectReadFault(nth, StreamFault::kFail, role);
          break;
        case Call::kWrite:
          InjectWriteFault(nth, StreamFault::kFail, role);
          break;
      }
    }
    test::NoticeCapture notices;
    WorkerPool pool(GetParam());
    CompressFilesIntoArchive(source_.prefix(), pool);
    for (StreamRole r : {StreamRole::kAny, role})
      counts_[static_cast<int>(r)] = GetStreamCallCounts(r);
    return notices.notices();
  }

  // Packs without a fault under today's name, once more if the day changed during the pack.
  void PackToday() {
    test::OnOneDay([this](const std::string& name) {
      archiveName_ = name;
      PackWith(Call::kWrite, StreamRole::kAny, 0);
    });
  }

  // The calls of the kind in `counts`.
  static std::int64_t CallsIn(const StreamCallCounts& counts, Call call) {
    return call == Call::kOpen ? counts.opens : call == Call::kWrite ? counts.writes : counts.reads;
  }

  // One side of a pack: the streams of `role`, whose failing call gives `message`; `stores` says
  // whether the pack then still stores an archive without the failed member.
  struct Side {
    StreamRole role;
    std::function<std::string(std::int64_t)> message;
    bool stores;
  };

  // Fails each call of the kind in turn, side by side, once with an older archive of the day
  // in place and once without; the sides together cover every call of the kind that a pack
  // makes. A sweep that crosses midnight runs again on the new day, as every pack after it
  // stores under the new name.
  void SweepPack(Call call, const std::vector<Side>& sides) {
    test::OnOneDay([&](const std::string& name) {
      archiveName_ = name;
      std::int64_t swept = 0;
      for (const Side& side : sides)
        swept += SweepPackOnOneDay(call, side);
      PackWith(call, StreamRole::kAny, 0);
      EXPECT_EQ(swept, CallsIn(counts_[static_cast<int>(StreamRole::kAny)], call));
      RecordProperty(call == Call::kOpen    ? "open_faults"
                     : call == Call::kWrite ? "write_faults"
                                            : "read_faults",
                     static_cast<int>(swept));
    });
  }

  // Returns the number of calls swept.
  std::int64_t SweepPackOnOneDay(Call call, const Side& side) {
    const std::string archive = source_.file(archiveName_);
    fs::remove(archive);
    PackWith(call, side.role, 0);
    const std::int64_t calls = CallsIn(counts_[static_cast<int>(side.role)], call);
    EXPECT_GT(calls, 0);
    const Bytes older = test::ReadBytes(archive);
    for (std::int64_t nth = 1; nth <= calls; ++nth) {
      // The older archive stays byte for byte, whatever failed.
      std::vector<std::string> notices = PackWith(call, side.role, nth);
      EXPECT_EQ(notices, std::vector<std::string>{side.message(nth)}) << "call " << nth;
      EXPECT_TRUE(test::ReadBytes(archive) == older) << "call " << nth;

      // Without one, the archive holds every member but the failed one. When the archive
      // itself could not be made or read back, nothing is stored.
      fs::remove(archive);
      notices = PackWith(call, side.role, nth);
      EXPECT_EQ(notices, std::vector<std::string>{side.message(nth)}) << "call " << nth;
      EXPECT_EQ(fs::exists(archive), side.stores) << "call " << nth;
      if (fs::exists(archive)) {
        auto members = test::DecodeArchive(test::ReadBytes(archive));
        EXPECT_EQ(members.size(), 12u) << "call " << nth;
        for (std::size_t i = 0; i < members.size(); ++i) {
          EXPECT_TRUE(members[i].content == contents_[members[i].name]) << members[i].name;
          EXPECT_EQ(members[i].last, i + 1 == members.size()) << "call " << nth;
        }
      }
      test::WriteBytes(archive, older);
      EXPECT_FALSE(source_.HasTemporaryFile());
      EXPECT_EQ(OpenStreamCount(), 0);
    }
    return calls;
  }

  // Restores the packed archive once per write (or read) call with that call failing.
  void SweepRestore(bool onWrite);

  test::TempDir source_;
  std::map<std::string, Bytes> contents_;
  std::string archiveName_;
  std::map<int, StreamCallCounts> counts_;  // of the last pack, by StreamRole
};

TEST_P(FaultSweepTest, PackSurvivesEveryWriteFailure) {
  SweepPack(Call::kWrite, {{StreamRole::kTemporaryWritten,
                            [](std::int64_t) { return kArchiveWriteError; }, true}});
}

// The data files' reads fail their member; the reads of the archive read back fail the pack.
TEST_P(FaultSweepTest, PackSurvivesEveryReadFailure) {
  SweepPack(
      Call::kRead,
      {{StreamRole::kDataFile, [](std::int64_t) { return kInputReadError; }, true},
       {StreamRole::kTemporaryReadBack, [](std::int64_t) { return kArchiveWriteError; }, false}});
}

TEST_P(FaultSweepTest, PackSurvivesEveryOpenFailure) {
  SweepPack(
      Call::kOpen,
      {{StreamRole::kTemporaryWritten,
        [this](std::int64_t) { return kArchiveCreateErrorPrefix + source_.file(archiveName_); },
        false},
       {StreamRole::kDataFile, [](std::int64_t) { return kInputReadError; }, true},
       {StreamRole::kTemporaryReadBack, [](std::int64_t) { return kArchiveWriteError; }, false}});
}

void FaultSweepTest::SweepRestore(bool onWrite) {
  PackToday();
  const Bytes archive = test::ReadBytes(source_.file(archiveName_));
  std::vector<std::string> order;
  for (const MemberRow& row : MemberList())
    order.push_back(row.name);

  test::TempDir first;
  fs::copy_file(source_.file(archiveName_), first.file(archiveName_));
  test::StreamFaultReset reset;
  WorkerPool pool(GetParam());
  UnCompressArchive(first.prefix(), archiveName_, pool);
  const StreamCallCounts counts = GetStreamCallCounts();
  const std::int64_t calls = onWrite ? counts.writes : counts.reads;
  ASSERT_GT(calls, 10);

  for (std::int64_t nth = 1; nth <= calls; ++nth) {
    test::TempDir target;
    test::WriteBytes(target.file(archiveName_), archive);
    for (const std::string& name : order)
      test::WriteBytes(target.file(name), test::ToBytes("older " + name));
    test::StreamFaultReset faults;
    (onWrite ? InjectWriteFault : InjectReadFault)(nth, StreamFault::kFail, StreamRole::kAny);
    test::NoticeCapture notices;
    UnCompressArchive(target.prefix(), archiveName_, pool);
    EXPECT_EQ(notices.notices(), (std::vector<std::string>{kArchiveReadError, kMemberFailed}))
        << "call " << nth;
    // The members before the failing one are new and whole, the rest keep their older content.
    bool failedYet = false;
    for (const std::string& name : order) {
      Bytes now = test::ReadBytes(target.file(name));
      if (!failedYet && now == contents_[name] && now != test::ToBytes("older " + name)) continue;
      failedYet = true;
      EXPECT_EQ(now, test::ToBytes("older " + name)) << name << " call " << nth;
    }
    EXPECT_TRUE(failedYet) << "call " << nth;
    EXPECT_FALSE(target.HasTemporaryFile());
    EXPECT_EQ(OpenStreamCount(), 0);
  }
  RecordProperty(onWrite ? "restore_write_faults" : "restore_read_faults", static_cast<int>(calls));
}

TEST_P(FaultSweepTest, RestoreSurvivesEveryWriteFailure) {
  SweepRestore(true);
}

TEST_P(FaultSweepTest, RestoreSurvivesEveryReadFailure) {
  SweepRestore(false);
}

// Testing and listing with every read call failing once (and the archive's open): restoring's
// messages, the lines of the members before the failure, and the folder left as it was.
TEST_P(FaultSweepTest, TestAndListSurviveEveryReadFailure) {
  PackToday();
  test::TempDir dir;
  fs::copy_file(source_.file(archiveName_), dir.file(archiveName_));
  for (const MemberRow& row : MemberList())
    test::WriteBytes(dir.file(row.name), test::ToBytes("older " + row.name));
  const test::FolderState before = test::Snapshot(dir);
  std::string fullListing;
  ListArchive(
      dir.prefix(), archiveName_,
      [&](const std::string& l) {
        fullListing += l;
        return true;
      },
      false);
  const std::vector<std::string> readFailed = {kArchiveReadError, kMemberFailed};
  for (bool listing : {false, true}) {
    test::StreamFaultReset reset;
    if (listing) {
      ListArchive(
          dir.prefix(), archiveName_, [](const std::string&) { return true; }, false);
    } else {
      WorkerPool pool(GetParam());
      TestArchive(dir.prefix(), archiveName_, pool);
    }
    const std::int64_t calls = GetStreamCallCounts().reads;
    ASSERT_GT(calls, 13);
    for (std::int64_t nth = 0; nth <= calls; ++nth) {
      test::StreamFaultReset faults;
      if (nth == 0) {
        InjectOpenFault(1, StreamFault::kFail);
      } else {
        InjectReadFault(nth, nth % 2 == 0 ? StreamFault::kFail : StreamFault::kShort);
      }
      test::NoticeCapture notices;
      std::string lines;
      if (listing) {
        EXPECT_FALSE(ListArchive(
            dir.prefix(), archiveName_,
            [&](const std::string& l) {
              lines += l;
              return true;
            },
            false));
        EXPECT_EQ(fullListing.rfind(lines, 0), 0u) << "call " << nth;
        EXPECT_TRUE(lines.empty() || lines.back() == '\n');
      } else {
        WorkerPool pool(GetParam());
        EXPECT_FALSE(TestArchive(dir.prefix(), archiveName_, pool));
      }
      EXPECT_EQ(notices.notices(),
                nth == 0 ? std::vector<std::string>{kArchiveOpenError} : readFailed)
          << (listing ? "list" : "test") << " call " << nth;
      EXPECT_TRUE(test::Snapshot(dir) == before) << "call " << nth;
      EXPECT_EQ(OpenStreamCount(), 0);
    }
    RecordProperty(listing ? "list_read_faults" : "test_read_faults", static_cast<int>(calls));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, FaultSweepTest, ::testing::Values(1, 4),
                         [](const auto& p) { return std::to_string(p.param) + "threads"; });

}  // namespace
}  // namespace vek
