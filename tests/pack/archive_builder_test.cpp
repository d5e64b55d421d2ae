// SPDX-License-Identifier: MIT
// The pack command: the fixed member list in its order, the day's archive name, and an
// archive that stays readable and whole whatever fails.
#include "pack/archive_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "format/messages.h"
#include "platform/files.h"
#include "restore/archive_restorer.h"
#include "support/fault_rows.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  for (const MemberRow& row : MemberList())
    names.push_back(row.name);
  return names;
}

std::vector<std::string> NamesOf(const std::vector<test::DecodedMember>& members) {
  std::vector<std::string> names;
  for (const auto& m : members)
    names.push_back(m.name);
  return names;
}

// An archive of the day that restores: one that a run with a failed member keeps.
Bytes SoundOlderArchive() {
  return test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(10, 99), true).bytes;
}

// A progress that keeps only its label: a run with a status line, as on a terminal.
struct QuietProgress : Progress {
  void SetLabel(const std::string& text) override { label = text; }
  void SetTotal(std::int64_t) override {}
  void BeginMember(const std::string&, std::int64_t) override {}
  void Advance(std::int64_t) override {}
  void SetRunTotal(std::int64_t) override {}
  void SetRunDone(std::int64_t) override {}
  std::string label;
};

class ArchiveBuilderTest : public ::testing::Test {
 protected:
  // Writes the named files, each with content of its own.
  void MakeFiles(const std::vector<std::string>& names, std::size_t size = 1000) {
    std::uint32_t seed = 1;
    for (const std::string& n : names) {
      contents_[n] = test::Pattern(size + std::size_t{seed} * 17, seed);
      test::WriteBytes(dir_.file(n), contents_[n]);
      ++seed;
    }
  }
  std::string ArchivePath() const { return dir_.prefix() + test::ArchiveNameToday(); }
  void Pack(int threads = 1, Progress* progress = nullptr) {
    WorkerPool pool(threads);
    CompressFilesIntoArchive(dir_.prefix(), pool, progress);
  }
  std::vector<test::DecodedMember> Members() {
    return test::DecodeArchive(test::ReadBytes(ArchivePath()));
  }
  void ExpectContents(const std::vector<test::DecodedMember>& members) {
    for (const auto& m : members)
      EXPECT_TRUE(m.content == contents_[m.name]) << m.name;
  }

  test::TempDir dir_;
  test::NoticeCapture notices_;
  std::map<std::string, Bytes> contents_;
};

TEST_F(ArchiveBuilderTest, PacksAllThirteenInOrderAndMarksOnlyTheLast) {
  MakeFiles(AllNames());
  QuietProgress progress;
  Pack(4, &progress);
  EXPECT_EQ(progress.label, "Compressing");
  EXPECT_TRUE(notices_.notices().empty());
  auto members = Members();
  EXPECT_EQ(NamesOf(members),
            (std::vector<std::string>{
                "DatabaseArchive.dat", "VekArchive.cnf", "ModelData.dat", "ModelWeek.dat",
                "CableBoxArchive9.dat", "CableBoxArchive8.dat", "CableBoxArchive7.dat",
                "CableBoxArchive6.dat", "CableBoxArchive5.dat", "CableBoxArchive4.dat",
                "CableBoxArchive3.dat", "CableBoxArchive2.dat", "CableBoxArchive1.dat"}));
  for (std::size_t i = 0; i < members.size(); ++i)
    EXPECT_EQ(members[i].last, i + 1 == members.size());
  ExpectContents(members);
  EXPECT_EQ(fs::path(ArchivePath()).filename().string(), test::ArchiveNameToday());
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

// Starts threads until the `refuseAt`th start, which and every later one it refuses;
// counts the starts asked for.
struct CountingStarter {
  int refuseAt;
  // Threads are asked for from the pack's thread and from its read-back's at once.
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  bool operator()(std::thread& t, std::function<void()> body) const {
    if (++*asked >= refuseAt) return false;
    return StartThread(t, std::move(body));
  }
};

TEST_F(ArchiveBuilderTest, OnePoolServesEveryMemberAndRefusedThreadsChangeNothing) {
  MakeFiles(AllNames(), 150000);
  Pack(1);
  const Bytes reference = test::ReadBytes(ArchivePath());
  // 4 workers asked for, then the writer's thread: refusing start 1 leaves no thread at all,
  // start 5 leaves the workers without a writer thread.
  for (int refuseAt : {1, 3, 5, 99}) {
    CountingStarter starter{refuseAt};
    WorkerPool pool(4, starter);
    CompressFilesIntoArchive(dir_.prefix(), pool);
    EXPECT_TRUE(test::ReadBytes(ArchivePath()) == reference) << refuseAt;
    EXPECT_TRUE(notices_.notices().empty()) << refuseAt;
    EXPECT_FALSE(dir_.HasTemporaryFile());
    // Thirteen members, and threads were asked for only once: the workers until one was
    // refused, then the read-back's own thread, one writer for the pack and one for reading
    // it back, unless there was no worker.
    EXPECT_EQ(*starter.asked, refuseAt == 1 ? 1 : std::min(refuseAt, 4) + 3) << refuseAt;
  }
}

TEST_F(ArchiveBuilderTest, SkipsMissingFilesKeepingTheOrder) {
  MakeFiles({"VekArchive.cnf", "ModelData.dat", "CableBoxArchive9.dat", "CableBoxArchive6.dat",
             "CableBoxArchive4.dat", "CableBoxArchive1.dat"});
  Pack();
  EXPECT_EQ(NamesOf(Members()),
            (std::vector<std::string>{"VekArchive.cnf", "ModelData.dat", "CableBoxArchive9.dat",
                                      "CableBoxArchive6.dat", "CableBoxArchive4.dat",
                                      "CableBoxArchive1.dat"}));
  EXPECT_TRUE(notices_.notices().empty());
}

TEST_F(ArchiveBuilderTest, NothingToPackIsAFailureAndStoresNothing) {
  test::WriteBytes(dir_.file("unrelated.dat"), test::ToBytes("x"));
  fs::create_directory(dir_.file("DatabaseArchive.dat"));  // a directory is no data file
  Pack();
  EXPECT_EQ(notices_.notices(), std::vector<std::string>{"No data file found, looked for " +
                                                         dir_.prefix() + "DatabaseArchive.dat"});
  EXPECT_FALSE(fs::exists(ArchivePath()));
  EXPECT_FALSE(dir_.HasTemporaryFile());

  test::WriteBytes(ArchivePath(), test::ToBytes("older"));
  Pack();
  EXPECT_EQ(notices_.notices().size(), 2u);
  EXPECT_EQ(test::ReadBytes(ArchivePath()), test::ToBytes("older"));

  // Files that exist but all fail give their own message and no archive either.
  fs::remove(ArchivePath());
  test::WriteBytes(dir_.file("VekArchive.cnf"), test::ToBytes("cnf"));
  {
    test::StreamFaultReset reset;
    test::NoticeCapture notices;
    InjectReadFault(1, StreamFault::kFail, StreamRole::kDataFile);
    Pack();
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kInputReadError});
    EXPECT_FALSE(fs::exists(ArchivePath()));
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }

  // The folder as it was given shows in the message, so a missing separator is plain to see.
  test::NoticeCapture notices;
  WorkerPool pool(1);
  CompressFilesIntoArchive(dir_.prefix() + "data", pool);
  EXPECT_EQ(notices.notices(), std::vector<std::string>{"No data file found, looked for " +
                                                        dir_.prefix() + "dataDatabaseArchive.dat"});
}

// The pack says what it did: what it stored and what it left out, and why.
TEST_F(ArchiveBuilderTest, ItsOutcomeNamesWhatWasStoredAndWhatWasLeftOutAndWhy) {
  MakeFiles({"DatabaseArchive.dat", "VekArchive.cnf", "ModelData.dat"});
  WorkerPool pool(1);
  const PackCommandOutcome clean = CompressFilesIntoArchive(dir_.prefix(), pool);
  EXPECT_TRUE(clean.ok());
  EXPECT_TRUE(clean.stored);
  EXPECT_EQ(clean.archivePath, ArchivePath());
  EXPECT_EQ(clean.membersStored,
            (std::vector<std::string>{"DatabaseArchive.dat", "VekArchive.cnf", "ModelData.dat"}));
  EXPECT_EQ(clean.bytesIn, 3000 + 17 + 34 + 51);
  EXPECT_EQ(clean.bytesOut, static_cast<std::int64_t>(fs::file_size(ArchivePath())));
  ASSERT_EQ(clean.leftOut.size(), 10u);
  EXPECT_EQ(clean.leftOut[0].name, "ModelWeek.dat");
  for (const MemberLeftOut& m : clean.leftOut)
    EXPECT_FALSE(m.cutBack) << m.name;

  // The first file fails and is cut back; with no older archive the rest is stored, and the
  // command has not done all it was asked.
  fs::remove(ArchivePath());
  test::StreamFaultReset reset;
  InjectReadFault(1, StreamFault::kFail, StreamRole::kDataFile);
  const PackCommandOutcome failed = CompressFilesIntoArchive(dir_.prefix(), pool);
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(failed.stored);
  EXPECT_EQ(failed.membersStored, (std::vector<std::string>{"VekArchive.cnf", "ModelData.dat"}));
  EXPECT_EQ(failed.bytesIn, 2000 + 34 + 51);
  ASSERT_EQ(failed.leftOut.size(), 11u);
  EXPECT_EQ(failed.leftOut[0].name, "DatabaseArchive.dat");
  EXPECT_TRUE(failed.leftOut[0].cutBack);
  // The system's reason, not the message.
  EXPECT_NE(failed.leftOut[0].reason, kInputReadError);
  EXPECT_EQ(failed.leftOut[0].reason, InjectedFaultReason(StreamFault::kFail));
  EXPECT_FALSE(failed.leftOut[1].cutBack);

  // Nothing to pack: nothing stored.
  const PackCommandOutcome none = CompressFilesIntoArchive(dir_.prefix() + "nothing", pool);
  EXPECT_FALSE(none.ok());
  EXPECT_FALSE(none.stored);
  EXPECT_TRUE(none.membersStored.empty());
}

// Whichever member is written last carries the last marker, and only it, so every stored
// archive restores without an error.
TEST_F(ArchiveBuilderTest, TheLastMemberWrittenIsMarkedLast) {
  const std::vector<std::vector<std::string>> folders = {
      {"CableBoxArchive1.dat"},
      {"DatabaseArchive.dat"},
      {"DatabaseArchive.dat", "VekArchive.cnf", "ModelWeek.dat"},
      {"VekArchive.cnf", "CableBoxArchive3.dat", "CableBoxArchive2.dat"},
  };
  for (const auto& names : folders) {
    test::TempDir dir;
    for (const std::string& n : names)
      test::WriteBytes(dir.file(n), test::Pattern(70000, static_cast<std::uint32_t>(n.size())));
    test::NoticeCapture notices;
    WorkerPool pool(2);
    CompressFilesIntoArchive(dir.prefix(), pool);
    const std::string archiveName = test::ArchiveNameToday();
    auto members = test::DecodeArchive(test::ReadBytes(dir.file(archiveName)));
    EXPECT_EQ(NamesOf(members), names);
    for (std::size_t i = 0; i < members.size(); ++i)
      EXPECT_EQ(members[i].last, i + 1 == members.size()) << names.back();

    test::TempDir out;
    fs::copy_file(dir.file(archiveName), out.file(archiveName));
    WorkerPool alone(1);
    UnCompressArchive(out.prefix(), archiveName, alone);
    EXPECT_TRUE(notices.notices().empty()) << names.back();
    for (const std::string& n : names)
      EXPECT_EQ(test::ReadBytes(out.file(n)), test::ReadBytes(dir.file(n))) << n;
  }
}

TEST_F(ArchiveBuilderTest, FolderWithoutSeparatorIsAPlainPrefix) {
  fs::create_directory(dir_.file("data"));
  std::string prefix = dir_.prefix() + "data";  // no trailing '/'
  test::WriteBytes(prefix + "DatabaseArchive.dat", test::ToBytes("db"));
  test::WriteBytes(prefix + "CableBoxArchive1.dat", test::ToBytes("cb"));
  test::WriteBytes(dir_.file("data/DatabaseArchive.dat"), test::ToBytes("not this"));
  WorkerPool pool(1);
  CompressFilesIntoArchive(prefix, pool);
  std::string archive = prefix + test::ArchiveNameToday();
  auto members = test::DecodeArchive(test::ReadBytes(archive));
  EXPECT_EQ(NamesOf(members),
            (std::vector<std::string>{"dataDatabaseArchive.dat", "dataCableBoxArchive1.dat"}));
  EXPECT_TRUE(members[0].content == test::ToBytes("db"));
}

TEST_F(ArchiveBuilderTest, KeepsTheOlderArchiveWhenTheNewOneCannotBeCreated) {
  MakeFiles({"CableBoxArchive1.dat"});
  test::WriteBytes(ArchivePath(), test::ToBytes("older"));
  test::StreamFaultReset reset;
  InjectOpenFault(1, StreamFault::kFail);
  Pack();
  EXPECT_EQ(notices_.notices(),
            std::vector<std::string>{kArchiveCreateErrorPrefix + ArchivePath()});
  EXPECT_EQ(test::ReadBytes(ArchivePath()), test::ToBytes("older"));
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

TEST_F(ArchiveBuilderTest, MissingFolderOrADirectoryInTheArchivesPlace) {
  WorkerPool pool(1);
  CompressFilesIntoArchive(dir_.prefix() + "missing/", pool);
  fs::create_directory(ArchivePath());
  Pack();
  EXPECT_EQ(notices_.notices(),
            (std::vector<std::string>{
                kArchiveCreateErrorPrefix + dir_.prefix() + "missing/" + test::ArchiveNameToday(),
                kArchiveCreateErrorPrefix + ArchivePath()}));
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

// An archive of the day marked read-only is kept as restoring keeps a read-only file: refused
// before anything is written, the older archive whole and still read-only. Elsewhere a file's
// own bits do not decide whether it can be replaced, so it is replaced.
TEST_F(ArchiveBuilderTest, AReadOnlyArchiveOfTheDayIsKeptOnWindows) {
  MakeFiles({"CableBoxArchive1.dat"});
  test::WriteBytes(ArchivePath(), test::ToBytes("older"));
  fs::permissions(test::Utf8Path(ArchivePath()), fs::perms::owner_read);
  Pack();
  if (test::kPosix) {
    EXPECT_TRUE(notices_.notices().empty());
    EXPECT_EQ(NamesOf(Members()), std::vector<std::string>{"CableBoxArchive1.dat"});
  } else {
    EXPECT_EQ(notices_.notices(),
              std::vector<std::string>{"Couldn't open the archive " + ArchivePath()});
    EXPECT_EQ(test::ReadBytes(ArchivePath()), test::ToBytes("older"));
    EXPECT_TRUE(IsReadOnlyFile(ArchivePath()));
  }
  EXPECT_FALSE(dir_.HasTemporaryFile());
  fs::permissions(test::Utf8Path(ArchivePath()), fs::perms::owner_read | fs::perms::owner_write);
}

// Three members: DatabaseArchive.dat (1 block: writes 1-5, read 1), VekArchive.cnf (a full
// block and the end marker: writes 6-11, reads 2-3), CableBoxArchive1.dat (2 blocks: writes
// 12-19, reads 4-5). A fault in a member cuts exactly that member out of an archive that is
// stored only when no archive of the day exists yet; otherwise the older archive stays.
class ArchiveBuilderFaultTest : public ArchiveBuilderTest,
                                public ::testing::WithParamInterface<test::StreamFaultRow> {};

TEST_P(ArchiveBuilderFaultTest, CutsTheFailedMemberOutOrKeepsTheOlderArchive) {
  const test::StreamFaultRow& c = GetParam();
  contents_["DatabaseArchive.dat"] = test::Pattern(100, 1);
  contents_["VekArchive.cnf"] = test::Pattern(65536, 2);
  contents_["CableBoxArchive1.dat"] = test::Pattern(70000, 3);
  for (const auto& [name, bytes] : contents_)
    test::WriteBytes(dir_.file(name), bytes);
  const Bytes older = SoundOlderArchive();
  for (bool olderExists : {false, true}) {
    for (int threads : {1, 3}) {
      fs::file_time_type olderTime;
      fs::perms olderPerms = fs::perms::none;
      if (olderExists) {
        test::WriteBytes(ArchivePath(), older);
        fs::permissions(ArchivePath(), fs::perms::owner_read | fs::perms::owner_write);
        fs::last_write_time(ArchivePath(),
                            fs::file_time_type::clock::now() - std::chrono::hours(30));
        // As the system stored them.
        olderPerms = fs::status(ArchivePath()).permissions();
        olderTime = fs::last_write_time(ArchivePath());
      } else {
        fs::remove(ArchivePath());
      }
      test::StreamFaultReset reset;
      test::NoticeCapture notices;
      test::InjectRowFault(c, StreamRole::kDataFile);
      Pack(threads);
      EXPECT_EQ(notices.notices(), std::vector<std::string>{c.message}) << c.what;
      EXPECT_FALSE(dir_.HasTemporaryFile());
      EXPECT_EQ(OpenStreamCount(), 0);
      if (olderExists) {
        EXPECT_EQ(test::ReadBytes(ArchivePath()), older) << c.what << " threads " << threads;
        EXPECT_EQ(fs::status(ArchivePath()).permissions(), olderPerms);
        EXPECT_TRUE(fs::last_write_time(ArchivePath()) == olderTime) << c.what;
        continue;
      }
      std::vector<std::string> expected = {"DatabaseArchive.dat", "VekArchive.cnf",
                                           "CableBoxArchive1.dat"};
      std::erase(expected, std::string(c.lost));
      auto members = Members();
      EXPECT_EQ(NamesOf(members), expected) << c.what << " threads " << threads;
      for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(members[i].last, i + 1 == members.size()) << c.what;
      ExpectContents(members);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ArchiveBuilderFaultTest,
    ::testing::Values(test::StreamFaultRow{"marker", true, 6, StreamFault::kFail,
                                           kArchiveWriteError, "VekArchive.cnf"},
                      test::StreamFaultRow{"name", true, 7, StreamFault::kFail, kArchiveWriteError,
                                           "VekArchive.cnf"},
                      test::StreamFaultRow{"length", true, 8, StreamFault::kFail,
                                           kArchiveWriteError, "VekArchive.cnf"},
                      test::StreamFaultRow{"raw_length", true, 9, StreamFault::kFail,
                                           kArchiveWriteError, "VekArchive.cnf"},
                      test::StreamFaultRow{"data", true, 10, StreamFault::kShort,
                                           kArchiveWriteError, "VekArchive.cnf"},
                      test::StreamFaultRow{"end_marker", true, 11, StreamFault::kFail,
                                           kArchiveWriteError, "VekArchive.cnf"},
                      test::StreamFaultRow{"read", false, 2, StreamFault::kFail, kInputReadError,
                                           "VekArchive.cnf"},
                      test::StreamFaultRow{"read_at_end", false, 3, StreamFault::kFail,
                                           kInputReadError, "VekArchive.cnf"},
                      test::StreamFaultRow{"exception", true, 8, StreamFault::kThrow,
                                           "injected write failure", "VekArchive.cnf"},
                      test::StreamFaultRow{"last_member", true, 17, StreamFault::kFail,
                                           kArchiveWriteError, "CableBoxArchive1.dat"}),
    [](const ::testing::TestParamInfo<test::StreamFaultRow>& row) {
      return std::string(row.param.what);
    });

// A failed member that cannot be cut back out would leave an archive that does not restore
// past it: nothing is stored, and an older archive of the day stays.
TEST_F(ArchiveBuilderTest, AFailedMemberThatCannotBeCutBackStoresNothing) {
  MakeFiles({"DatabaseArchive.dat", "VekArchive.cnf", "CableBoxArchive1.dat"});
  const Bytes older = SoundOlderArchive();
  for (bool olderExists : {false, true}) {
    for (int threads : {1, 3}) {
      if (olderExists) {
        test::WriteBytes(ArchivePath(), older);
      } else {
        fs::remove(ArchivePath());
      }
      test::StreamFaultReset reset;
      test::NoticeCapture notices;
      InjectWriteFault(8, StreamFault::kFail);  // VekArchive.cnf's first block
      InjectTruncateFault(1);
      Pack(threads);
      EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveWriteError}) << threads;
      EXPECT_EQ(GetStreamCallCounts().truncates, 1);
      if (olderExists) {
        EXPECT_EQ(test::ReadBytes(ArchivePath()), older) << threads;
        EXPECT_EQ(dir_.Entries().size(), 4u);
      } else {
        EXPECT_FALSE(fs::exists(ArchivePath())) << threads;
        EXPECT_EQ(dir_.Entries().size(), 3u);
      }
      EXPECT_FALSE(dir_.HasTemporaryFile());
      EXPECT_EQ(OpenStreamCount(), 0);
    }
  }
}

// Once the writer has given a member up, the reader stops reading its file: a write fault in
// the first of 48 blocks leaves no more reads than the items the pipeline can hold.
TEST_F(ArchiveBuilderTest, AFailedMemberIsNotReadToItsEnd) {
  test::WriteBytes(dir_.file("DatabaseArchive.dat"), test::Pattern(48 * 65536, 1));
  for (int threads : {1, 3}) {
    test::StreamFaultReset reset;
    test::NoticeCapture notices;
    InjectWriteFault(3, StreamFault::kFail);  // the first block's length field
    Pack(threads);
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveWriteError}) << threads;
    const std::int64_t reads = GetStreamCallCounts(StreamRole::kDataFile).reads;
    if (threads == 1) {
      EXPECT_EQ(reads, 1);
    } else {
      EXPECT_LE(reads, 1 + 4 * threads);
    }
    EXPECT_FALSE(fs::exists(ArchivePath()));
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
}

TEST(ArchivePathTest, APathTheSystemCannotHoldFailsBeforeAnyFileIsWritten) {
  std::vector<std::string> folders = {std::string(240, 'p')};  // the name passes 255 bytes
  if (!test::kPosix) {
    // "AC \"\"" takes the two quotes as the folder; then folders that are device names.
    folders.insert(folders.end(), {"\"\"", "NUL .txt/", "COM\xC2\xB2/", "LPT\xC2\xB3.d/"});
  }
  for (const std::string& folder : folders) {
    test::TempDir dir;
    test::NoticeCapture notices;
    const std::string path = ArchivePathFor(dir.prefix() + folder, test::SystemDateYmd());
    WorkerPool pool(1);
    CompressFilesIntoArchive(dir.prefix() + folder, pool);
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveCreateErrorPrefix + path})
        << folder;
    EXPECT_TRUE(dir.Entries().empty()) << folder;
  }
}

// A member that fails carries the system's reason, in the outcome and on the line after its
// message; a data file there at the run's start and gone at its turn has vanished, with a
// status line or without, and keeps the older archive; one never there is simply not packed.
TEST_F(ArchiveBuilderTest, AFailedMemberCarriesItsReasonAndAVanishedFileIsAFailure) {
  struct Case {
    const char* what;
    std::function<void(const std::string& modelData)> fault;
    const char* message;
    std::string reason;
  };
  const Case cases[] = {
      {"vanished",
       [](const std::string& modelData) {
         SetOpenHook([modelData](const std::string& path) {
           if (path == modelData) fs::remove(modelData);
         });
       },
       kInputReadError, kVanishedDuringPack},
      {"read error",
       [](const std::string&) { InjectReadFault(2, StreamFault::kFail, StreamRole::kDataFile); },
       kInputReadError, InjectedFaultReason(StreamFault::kFail)},
      {"full disk", [](const std::string&) { InjectWriteFault(6, StreamFault::kNoSpace); },
       kArchiveWriteError, InjectedFaultReason(StreamFault::kNoSpace)},
  };
  const std::string modelData = dir_.file("ModelData.dat");
  for (const Case& c : cases) {
    for (bool terminal : {false, true}) {
      for (bool older : {false, true}) {
        const std::string at = std::string(c.what) + (terminal ? ", terminal" : ", file") +
                               (older ? ", older archive" : "");
        MakeFiles({"DatabaseArchive.dat", "ModelData.dat", "CableBoxArchive1.dat"});
        fs::remove(ArchivePath());
        if (older) test::WriteBytes(ArchivePath(), SoundOlderArchive());
        test::StreamFaultReset reset;
        test::NoticeCapture notices;
        c.fault(modelData);
        QuietProgress progress;
        WorkerPool pool(2);
        const PackCommandOutcome outcome =
            CompressFilesIntoArchive(dir_.prefix(), pool, terminal ? &progress : nullptr);
        EXPECT_FALSE(outcome.ok()) << at;
        EXPECT_EQ(outcome.stored, !older) << at;
        EXPECT_EQ(outcome.olderThere, older) << at;
        EXPECT_EQ(notices.lines(),
                  (std::vector<std::string>{c.message,
                                            modelData + ": left out of the archive: " + c.reason}))
            << at;
        const auto left = std::find_if(outcome.leftOut.begin(), outcome.leftOut.end(),
                                       [](const MemberLeftOut& m) { return m.cutBack; });
        ASSERT_NE(left, outcome.leftOut.end()) << at;
        EXPECT_EQ(left->name, "ModelData.dat") << at;
        EXPECT_EQ(left->reason, c.reason) << at;
        if (older) {
          EXPECT_EQ(test::ReadBytes(ArchivePath()), SoundOlderArchive()) << at;
        } else {
          EXPECT_EQ(NamesOf(Members()),
                    (std::vector<std::string>{"DatabaseArchive.dat", "CableBoxArchive1.dat"}))
              << at;
        }
      }
    }
  }
  // Absent at the start and made during the run: not packed, and no failure.
  MakeFiles({"DatabaseArchive.dat"});
  fs::remove(modelData);
  fs::remove(dir_.file("CableBoxArchive1.dat"));
  test::StreamFaultReset reset;
  test::NoticeCapture notices;
  SetOpenHook([this](const std::string& path) {
    if (path == dir_.file("DatabaseArchive.dat")) test::WriteBytes(dir_.file("ModelData.dat"), {1});
  });
  WorkerPool pool(1);
  const PackCommandOutcome outcome = CompressFilesIntoArchive(dir_.prefix(), pool);
  EXPECT_TRUE(outcome.ok());
  EXPECT_TRUE(notices.lines().empty());
  EXPECT_EQ(NamesOf(Members()), std::vector<std::string>{"DatabaseArchive.dat"});
}

// Anything at a data name that has an entry but is not a regular file (or a symlink to one)
// is a failed member: never opened for reading without end, never waited on.
struct SpecialCase {
  const char* what;
  const char* message;  // nullptr: treated as absent
};

class NonRegularDataFileTest : public ArchiveBuilderTest,
                               public ::testing::WithParamInterface<SpecialCase> {
 protected:
  // Puts the case's entry at ModelData.dat; false when this system cannot make it.
  bool MakeEntry(const std::string& what, const std::string& path) {
    if (what == "fifo") return std::system(("mkfifo " + test::ShellQuote(path)).c_str()) == 0;
    if (what == "device") fs::create_symlink("/dev/zero", path);
    if (what == "dangling") fs::create_symlink(dir_.file("nowhere"), path);
    if (what == "loop") fs::create_symlink(path, path);
    if (what == "directory") fs::create_directory(path);
    if (what == "symlink_to_file") {
      test::WriteBytes(dir_.file("real.dat"), test::ToBytes("real"));
      fs::create_symlink(dir_.file("real.dat"), path);
    }
    if (what == "no_permission") {
      test::WriteBytes(path, test::ToBytes("secret"));
      if (test::RunningAsRoot()) {
        // Root reads any file: the open fails through the seam instead (the second data file
        // opened, after DatabaseArchive.dat: a file absent at the run's start is not opened).
        InjectOpenFault(2, StreamFault::kFail, StreamRole::kDataFile);
      } else {
        fs::permissions(path, fs::perms::none);
      }
    }
    return true;
  }
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
  *os << c.what;
}

TEST_P(NonRegularDataFileTest, IsAFailedMemberThatNeverBlocks) {
  VEK_SKIP_UNLESS_POSIX();
  const SpecialCase& c = GetParam();
  MakeFiles({"DatabaseArchive.dat", "CableBoxArchive1.dat"});
  const Bytes older = SoundOlderArchive();
  for (bool olderExists : {false, true}) {
    fs::remove(ArchivePath());
    if (olderExists) test::WriteBytes(ArchivePath(), older);
    test::StreamFaultReset reset;
    fs::remove(dir_.file("ModelData.dat"));
    if (!MakeEntry(c.what, dir_.file("ModelData.dat"))) GTEST_SKIP() << "cannot make " << c.what;
    test::NoticeCapture notices;
    Pack(2);
    std::vector<std::string> expected;
    if (c.message != nullptr) expected.push_back(c.message);
    EXPECT_EQ(notices.notices(), expected) << c.what;
    EXPECT_FALSE(dir_.HasTemporaryFile());
    EXPECT_EQ(OpenStreamCount(), 0);
    if (olderExists && c.message != nullptr) {
      EXPECT_EQ(test::ReadBytes(ArchivePath()), older) << c.what;
      continue;
    }
    std::vector<std::string> names = {"DatabaseArchive.dat", "CableBoxArchive1.dat"};
    if (std::string(c.what) == "symlink_to_file") names.insert(names.begin() + 1, "ModelData.dat");
    auto members = Members();
    EXPECT_EQ(NamesOf(members), names) << c.what;
    EXPECT_TRUE(members.back().last);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NonRegularDataFileTest,
    ::testing::Values(SpecialCase{"fifo", kInputReadError}, SpecialCase{"device", kInputReadError},
                      SpecialCase{"dangling", kInputReadError},
                      SpecialCase{"loop", kInputReadError},
                      SpecialCase{"no_permission", kInputReadError},
                      SpecialCase{"directory", nullptr}, SpecialCase{"symlink_to_file", nullptr}),
    [](const ::testing::TestParamInfo<SpecialCase>& row) { return std::string(row.param.what); });

// The archive's data, then its folder entry, must reach the disk before the run says it
// succeeded; an older archive is never given up for one that may not be on the disk.
TEST_F(ArchiveBuilderTest, AFailedSyncIsAFailure) {
  MakeFiles({"DatabaseArchive.dat", "CableBoxArchive1.dat"});
  const Bytes older = test::ToBytes("older");
  struct Case {
    std::int64_t nth;
    SyncFault fault;
    bool olderKept;
    bool failed;
  };
  const Case cases[] = {
      {1, SyncFault::kIoError, true, true},
      {2, SyncFault::kIoError, false, true},
      {2, SyncFault::kUnsupported, false, false},
      {2, SyncFault::kNoDescriptor, false, true},  // the folder could not be opened to sync
  };
  for (const Case& c : cases) {
    test::WriteBytes(ArchivePath(), older);
    test::StreamFaultReset reset;
    InjectSyncFault(c.nth, c.fault);
    test::NoticeCapture notices;
    Pack();
    EXPECT_EQ(notices.notices(),
              c.failed ? std::vector<std::string>{kArchiveWriteError} : std::vector<std::string>{})
        << c.nth;
    if (c.olderKept) {
      EXPECT_EQ(test::ReadBytes(ArchivePath()), older);
    } else {
      EXPECT_EQ(Members().size(), 2u);
    }
    EXPECT_FALSE(dir_.HasTemporaryFile());
  }
}

// A second run that starts while the first holds its finished archive, not yet stored, can
// neither remove it nor break it: both store whole archives.
TEST_F(ArchiveBuilderTest, ASecondRunWhileTheFirstHoldsItsFinishedArchive) {
  MakeFiles(AllNames());
  test::StreamFaultReset reset;
  std::vector<std::string> secondNotices;
  SetCommitHook([&] {
    test::NoticeCapture notices;
    WorkerPool pool(2);
    CompressFilesIntoArchive(dir_.prefix(), pool);
    secondNotices = notices.notices();
  });
  Pack(2);
  EXPECT_TRUE(notices_.notices().empty());
  EXPECT_TRUE(secondNotices.empty());
  auto members = Members();
  EXPECT_EQ(members.size(), 13u);
  ExpectContents(members);
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

// A pack on a nearly full file system after the database grew keeps the archive that holds
// the database.
TEST(ArchiveBuilderDiskFullTest, ARerunThatRunsOutOfSpaceKeepsTheOlderArchive) {
  VEK_SKIP_UNLESS_POSIX();
  if (!test::RunningAsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  test::TempDir dir;
  const std::string mount = "mount -t tmpfs -o size=4m tmpfs " + test::ShellQuote(dir.file(""));
  if (std::system((mount + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount " + test::ShellQuote(path)).c_str()); }
  } unmount{dir.file("")};
  test::WriteBytes(dir.file("DatabaseArchive.dat"), test::Noise(1 << 20, 1));
  test::WriteBytes(dir.file("CableBoxArchive1.dat"), test::Pattern(5000, 2));
  test::NoticeCapture notices;
  WorkerPool pool(2);
  CompressFilesIntoArchive(dir.prefix(), pool);
  ASSERT_TRUE(notices.notices().empty());
  const std::string archive = ArchivePathFor(dir.prefix(), test::SystemDateYmd());
  const Bytes first = test::ReadBytes(archive);
  ASSERT_EQ(test::DecodeArchive(first).size(), 2u);

  test::WriteBytes(dir.file("DatabaseArchive.dat"), test::Noise(3 << 19, 3));
  CompressFilesIntoArchive(dir.prefix(), pool);
  EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveWriteError});
  EXPECT_TRUE(test::ReadBytes(archive) == first);
  EXPECT_FALSE(dir.HasTemporaryFile());
}

}  // namespace
}  // namespace vek
