// SPDX-License-Identifier: MIT
// Restoring: every packed file comes back byte for byte, every kind of damage gives its
// messages in order, and nothing partial is ever left where a file belongs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archive/archive_reader.h"
#include "format/messages.h"
#include "pack/archive_builder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "restore/archive_lister.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "restore/restore_sink.h"
#include "support/damage_cases.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ArchiveWriter;
using test::Bytes;

TEST(RoundTripTest, PackThenRestoreGivesEveryFileBackForEveryThreadCount) {
  test::TempDir source;
  const std::size_t sizes[] = {0,      1,
                               65535,  65536,
                               65537,  3 * 1024 * 1024 + 17,
                               131072, 200,
                               4096,   std::size_t{65536} * 5,
                               12,     70000,
                               99999};
  std::map<std::string, Bytes> contents;
  std::size_t i = 0;
  for (const MemberRow& row : MemberList()) {
    contents[row.name] = i % 3 == 0 ? test::Noise(sizes[i], 5) : test::Pattern(sizes[i], 9);
    test::WriteBytes(source.file(row.name), contents[row.name]);
    ++i;
  }
  test::NoticeCapture notices;
  WorkerPool packing(4);
  CompressFilesIntoArchive(source.prefix(), packing);
  std::string archiveName = test::ArchiveNameToday();
  // Pools of 1, 2 and 8 threads, and pools of 4 whose thread starts the system refuses
  // from the first (no thread), the third (two workers) and the fifth (no writer thread).
  struct Pool {
    int threads, refuseAt;
  };
  for (Pool p : {Pool{1, 99}, Pool{2, 99}, Pool{8, 99}, Pool{4, 1}, Pool{4, 3}, Pool{4, 5}}) {
    int asked = 0;
    WorkerPool pool(p.threads, [&asked, &p](std::thread& t, std::function<void()> body) {
      return ++asked < p.refuseAt && StartThread(t, std::move(body));
    });
    test::TempDir target;
    fs::copy_file(source.file(archiveName), target.file(archiveName));
    UnCompressArchive(target.prefix(), archiveName, pool);
    for (const auto& [name, bytes] : contents) {
      EXPECT_TRUE(test::ReadBytes(target.file(name)) == bytes)
          << name << " threads " << p.threads << " refused from " << p.refuseAt;
    }
    EXPECT_EQ(target.Entries().size(), 14u);
    EXPECT_FALSE(target.HasTemporaryFile());
    // Threads were asked for once for all thirteen members: the workers until one was
    // refused, then one writer unless there was no worker.
    int expected = p.threads == 1 ? 0 : p.refuseAt == 1 ? 1 : std::min(p.refuseAt, p.threads) + 1;
    EXPECT_EQ(asked, expected) << p.threads << " " << p.refuseAt;
  }
  EXPECT_TRUE(notices.notices().empty());
  EXPECT_EQ(OpenStreamCount(), 0);
}

using test::DamageCase;
using test::Header;

class DamageTest : public ::testing::TestWithParam<test::DamageRow> {};

TEST_P(DamageTest, GivesItsMessagesAndLeavesNothingPartial) {
  const DamageCase& c = GetParam().get();
  const std::string& what = GetParam().what();
  const Bytes first = test::Pattern(70000, 1);
  Bytes archive = ArchiveWriter().Member("first.dat", first, false).Raw(c.victim).bytes;
  for (int threads : {1, 3}) {
    test::TempDir dir;
    test::WriteBytes(dir.file("a.z"), archive);
    test::WriteBytes(dir.file("victim.dat"), test::ToBytes("older"));
    test::NoticeCapture notices;
    WorkerPool pool(threads);
    const ReadCommandOutcome outcome = UnCompressArchive(dir.prefix(), "a.z", pool);
    EXPECT_FALSE(outcome.ok) << what;
    EXPECT_EQ(outcome.members, 1) << what;
    EXPECT_EQ(outcome.bytes, 70000) << what;
    ASSERT_TRUE(outcome.damage.has_value()) << what;
    EXPECT_EQ(outcome.damage->member, 2) << what;
    EXPECT_EQ(notices.notices(), c.messages) << what;
    EXPECT_EQ(notices.lines(),
              test::DamageLines(c, dir.file("a.z"), 2,
                                static_cast<std::int64_t>(archive.size() - c.victim.size()),
                                dir.prefix() + " a.z"))
        << what;
    EXPECT_TRUE(test::ReadBytes(dir.file("first.dat")) == first);
    EXPECT_EQ(test::ReadBytes(dir.file("victim.dat")), test::ToBytes("older"));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.z", "first.dat", "victim.dat"}));
    EXPECT_EQ(OpenStreamCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamageTest, ::testing::ValuesIn(test::DamageCases()),
                         test::NameFromWhat());

TEST(ArchiveRestorerTest, TheRestoreLoop) {
  const Bytes a = test::Pattern(10, 1), b = test::Pattern(20, 2);
  struct LoopCase {
    const char* what;
    Bytes archive;
    std::vector<std::string> files;
    std::vector<std::string> messages;
  };
  const LoopCase cases[] = {
      {"first marked last",
       ArchiveWriter().Member("a", a, true).Member("b", b, true).Raw({1, 2, 3}).bytes,
       {"a"},
       {}},
      {"damaged third",
       ArchiveWriter().Member("a", a, false).Member("b", b, false).Raw({0, 0, 0, 0, 'c', 0}).bytes,
       {"a", "b"},
       {kArchiveCorrupted, kMemberFailed}},
      {"length 0", {}, {}, {kArchiveReadError, kMemberFailed}},
      {"no member marked last",
       ArchiveWriter().Member("a", a, false).Member("b", b, false).bytes,
       {"a", "b"},
       {kArchiveReadError, kMemberFailed}},
  };
  for (const LoopCase& c : cases) {
    test::TempDir dir;
    test::WriteBytes(dir.file("x.z"), c.archive);
    test::NoticeCapture notices;
    WorkerPool pool(1);
    UnCompressArchive(dir.prefix(), "x.z", pool);
    EXPECT_EQ(notices.notices(), c.messages) << c.what;
    std::vector<std::string> expected = c.files;
    expected.push_back("x.z");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected) << c.what;
  }
}

TEST(ArchiveRestorerTest, MissingArchiveOrEmptyNameGivesFopenFailed) {
  test::TempDir dir;
  test::NoticeCapture notices;
  WorkerPool pool(1);
  UnCompressArchive(dir.prefix(), "missing.z", pool);
  UnCompressArchive(dir.prefix(), "", pool);  // opens the folder itself
  EXPECT_EQ(notices.notices(), (std::vector<std::string>{kArchiveOpenError, kArchiveOpenError}));
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(ArchiveRestorerTest, AWriteFailureKeepsTheOlderFileAndTheMembersBefore) {
  const Bytes first = test::Pattern(1000, 1);
  const Bytes victim = test::Pattern(3 * 65536 + 5, 2);
  Bytes archive =
      ArchiveWriter().Member("first.dat", first, false).Member("victim.dat", victim, true).bytes;
  // Writes: first.dat's one block, then victim.dat's four.
  for (std::int64_t nth = 2; nth <= 5; ++nth) {
    for (int threads : {1, 4}) {
      test::TempDir dir;
      test::WriteBytes(dir.file("a.z"), archive);
      test::WriteBytes(dir.file("victim.dat"), test::ToBytes("older"));
      test::StreamFaultReset reset;
      test::NoticeCapture notices;
      InjectWriteFault(nth, nth % 2 == 0 ? StreamFault::kFail : StreamFault::kShort);
      WorkerPool pool(threads);
      UnCompressArchive(dir.prefix(), "a.z", pool);
      EXPECT_EQ(notices.notices(), (std::vector<std::string>{kArchiveReadError, kMemberFailed}));
      EXPECT_TRUE(test::ReadBytes(dir.file("first.dat")) == first);
      EXPECT_EQ(test::ReadBytes(dir.file("victim.dat")), test::ToBytes("older"));
      EXPECT_FALSE(dir.HasTemporaryFile());
      EXPECT_EQ(OpenStreamCount(), 0);
    }
  }
}

TEST(ArchiveRestorerTest, KeepsPermissionBitsAndReplacesSymlinks) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  const Bytes content = test::Pattern(5000, 3);
  Bytes archive =
      ArchiveWriter().Member("kept", content, false).Member("link", content, true).bytes;
  test::WriteBytes(dir.file("x.z"), archive);
  test::WriteBytes(dir.file("kept"), test::ToBytes("old"));
  fs::permissions(dir.file("kept"), fs::perms::owner_read | fs::perms::owner_write);
  test::WriteBytes(dir.file("outside"), test::ToBytes("outside"));
  fs::create_symlink(dir.file("outside"), dir.file("link"));
  test::NoticeCapture notices;
  WorkerPool pool(2);
  UnCompressArchive(dir.prefix(), "x.z", pool);
  EXPECT_TRUE(notices.notices().empty());
  EXPECT_TRUE(test::ReadBytes(dir.file("kept")) == content);
  EXPECT_EQ(fs::status(dir.file("kept")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(test::ReadBytes(dir.file("link")) == content);
  EXPECT_EQ(test::ReadBytes(dir.file("outside")), test::ToBytes("outside"));
  EXPECT_FALSE(dir.HasTemporaryFile());
}

TEST(ArchiveRestorerTest, UncreatableFilesGiveCantOpen) {
  for (bool directory : {false, true}) {
    test::TempDir dir;
    std::string name = directory ? "sub" : std::string(256, 'L');
    if (directory) fs::create_directory(dir.file("sub"));
    test::WriteBytes(dir.file("x.z"),
                     ArchiveWriter().Member(name, test::Pattern(10, 1), true).bytes);
    test::NoticeCapture notices;
    WorkerPool pool(1);
    UnCompressArchive(dir.prefix(), "x.z", pool);
    EXPECT_EQ(notices.notices(), (std::vector<std::string>{kOutputOpenError, kMemberFailed}));
    EXPECT_FALSE(dir.HasTemporaryFile());
  }
}

TEST(ArchiveRestorerTest, TheFolderIsJoinedToNamesWithExactlyOneSeparator) {
  const std::string sep(1, kPathSeparator);
  const std::pair<std::string, std::string> cases[] = {
      {"dir/out", "dir/out" + sep + "a.dat"},
      {"dir/out/", "dir/out/a.dat"},
      {"", "a.dat"},
      {test::kPosix ? "C:\\d\\" : "\\\\?\\Z:\\d\\",
       test::kPosix ? "C:\\d\\/a.dat" : "\\\\?\\Z:\\d\\a.dat"},
  };
  for (const auto& [folder, path] : cases)
    EXPECT_EQ(RestorePathFor(folder, "a.dat"), path) << folder;

  // "AD dir/out x.z" opens dir/outx.z and restores into dir/out.
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  const Bytes content = test::Pattern(3000, 4);
  test::WriteBytes(dir.file("outx.z"), ArchiveWriter().Member("a.dat", content, true).bytes);
  test::NoticeCapture notices;
  WorkerPool pool(1);
  UnCompressArchive(dir.file("out"), "x.z", pool);
  EXPECT_TRUE(notices.notices().empty());
  EXPECT_TRUE(test::ReadBytes(dir.file("out/a.dat")) == content);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out", "outx.z"}));
}

// An archive named by an absolute path is opened where it is, whatever the folder; the
// folder is still where members go (and the missing-separator hint, about joining names to
// it, is not given for a name that was not joined).
TEST(ArchiveRestorerTest, AnAbsoluteArchiveNameIsUsedAsItStands) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  const Bytes content = test::Pattern(3000, 5);
  test::WriteBytes(dir.file("x.z"), ArchiveWriter().Member("a.dat", content, true).bytes);
  const std::string absolute = dir.file("x.z");
  ASSERT_TRUE(IsAbsolutePath(absolute)) << absolute;
  std::vector<std::string> names = {absolute};
  if (!test::kPosix) {
    names.push_back("\\\\?\\" + fs::path(test::Utf8Path(absolute)).make_preferred().string());
    names.push_back(absolute.substr(2));  // "\tmp\...": the root of the current drive
  }
  // The current directory is on the archive's drive, for the form without a drive.
  struct WorkIn {
    fs::path was = fs::current_path();
    explicit WorkIn(const fs::path& dir) { fs::current_path(dir); }
    ~WorkIn() { fs::current_path(was); }
  } workIn(dir.path());
  for (const std::string& name : names) {
    test::NoticeCapture notices;
    WorkerPool pool(2);
    fs::remove(dir.file("out/a.dat"));
    UnCompressArchive(dir.file("out/"), name, pool);
    EXPECT_TRUE(TestArchive(dir.file("out/"), name, pool, nullptr)) << name;
    std::string listing;
    EXPECT_TRUE(ListArchive(
        dir.file("no such folder/"), name,
        [&listing](const std::string& line) {
          listing += line;
          return true;
        },
        false))
        << name;
    EXPECT_EQ(listing, "3000\t" + std::to_string(test::ReadBytes(absolute).size()) + "\ta.dat\n");
    EXPECT_TRUE(notices.notices().empty()) << name;
    EXPECT_TRUE(test::ReadBytes(dir.file("out/a.dat")) == content) << name;
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out", "x.z"}));
  // "fopen failed" names the absolute path alone, with no hint about the folder.
  test::NoticeCapture notices;
  WorkerPool pool(1);
  UnCompressArchive(dir.file("out"), dir.file("missing.z"), pool);
  ASSERT_EQ(notices.lines().size(), 2U);
  EXPECT_EQ(notices.lines()[1].rfind(dir.file("missing.z") + ": ", 0), 0U) << notices.lines()[1];
}

TEST(ArchiveRestorerTest, AReadOnlyFileIsNotReplacedOnWindows) {
  test::TempDir dir;
  const Bytes content = test::Pattern(3000, 5);
  test::WriteBytes(dir.file("x.z"), ArchiveWriter().Member("kept.dat", content, true).bytes);
  test::WriteBytes(dir.file("kept.dat"), test::ToBytes("old"));
  fs::permissions(test::Utf8Path(dir.file("kept.dat")), fs::perms::owner_read);
  test::NoticeCapture notices;
  WorkerPool pool(1);
  UnCompressArchive(dir.prefix(), "x.z", pool);
  if (test::kPosix) {
    // A file's own bits do not decide whether it can be replaced here; its folder does.
    EXPECT_TRUE(notices.notices().empty());
    EXPECT_TRUE(test::ReadBytes(dir.file("kept.dat")) == content);
  } else {
    EXPECT_EQ(notices.notices(), (std::vector<std::string>{kOutputOpenError, kMemberFailed}));
    EXPECT_EQ(test::ReadBytes(dir.file("kept.dat")), test::ToBytes("old"));
    EXPECT_TRUE(IsReadOnlyFile(dir.file("kept.dat")));
  }
  EXPECT_FALSE(dir.HasTemporaryFile());
  fs::permissions(test::Utf8Path(dir.file("kept.dat")),
                  fs::perms::owner_read | fs::perms::owner_write);  // so that it can be removed
}

// A member that is complete but cannot take its place (here a directory is put there just
// before the rename) is no damage of the archive: "Can't open archive file", and what is at the
// name stays as it was.
TEST(ArchiveRestorerTest, ACompleteFileThatCannotTakeItsPlaceIsCantOpen) {
  test::TempDir dir;
  const Bytes first = test::Pattern(1000, 1);
  test::WriteBytes(dir.file("x.z"), ArchiveWriter()
                                        .Member("first.dat", first, false)
                                        .Member("victim.dat", test::Pattern(5000, 2), true)
                                        .bytes);
  test::StreamFaultReset reset;
  test::NoticeCapture notices;
  // The first commit hook runs before first.dat's rename, so it arms the next one.
  SetCommitHook([&dir] {
    SetCommitHook([&dir] {
      fs::create_directory(test::Utf8Path(dir.file("victim.dat")));
      test::WriteBytes(dir.file("victim.dat/inside"), test::ToBytes("kept"));
    });
  });
  WorkerPool pool(2);
  UnCompressArchive(dir.prefix(), "x.z", pool);
  EXPECT_EQ(notices.notices(), (std::vector<std::string>{kOutputOpenError, kMemberFailed}));
  EXPECT_TRUE(test::ReadBytes(dir.file("first.dat")) == first);
  EXPECT_EQ(test::ReadBytes(dir.file("victim.dat/inside")), test::ToBytes("kept"));
  EXPECT_FALSE(dir.HasTemporaryFile());
  EXPECT_EQ(OpenStreamCount(), 0);
}

TEST(ArchiveRestorerTest, AShortNameOfAnotherFileIsRefusedAndThatFileKept) {
  test::TempDir dir;
  test::WriteBytes(dir.file("DatabaseArchive.dat"), test::ToBytes("orig"));
  const std::string alias = test::ShortNameOf(dir, "DatabaseArchive.dat");
  if (alias.empty()) GTEST_SKIP() << "the file system gives no short names";
  test::WriteBytes(dir.file("x.z"),
                   ArchiveWriter().Member(alias, test::Pattern(3000, 6), true).bytes);
  const std::vector<std::string> refused = {kOutputOpenError, kMemberFailed};
  WorkerPool pool(2);
  {
    test::NoticeCapture notices;
    EXPECT_FALSE(TestArchive(dir.prefix(), "x.z", pool));
    EXPECT_EQ(notices.notices(), refused);
  }
  test::NoticeCapture notices;
  UnCompressArchive(dir.prefix(), "x.z", pool);
  EXPECT_EQ(notices.notices(), refused);
  EXPECT_EQ(test::ReadBytes(dir.file("DatabaseArchive.dat")), test::ToBytes("orig"));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DatabaseArchive.dat", "x.z"}));
}

// Two members whose names lead to one file: the case pair and a name that is the short name
// the file system gave the first member's file (Windows), and a second member of the same
// name (everywhere). Restoring, testing and listing each refuse the second member, and the
// first member's file keeps its content.
TEST(ArchiveRestorerTest, NoTwoMembersLandOnOneFile) {
  test::TempDir scratch;
  test::WriteBytes(scratch.file("DatabaseArchive.dat"), test::ToBytes("x"));
  const std::string alias = test::ShortNameOf(scratch, "DatabaseArchive.dat");
  struct Pair {
    const char* what;
    std::string first, second;
    bool refused;
  };
  std::vector<Pair> pairs = {
      {"the same name", "Same.dat", "Same.dat", true},
      {"names that differ in case", "Same.dat", "SAME.DAT", !test::kPosix},
  };
  if (!alias.empty())
    pairs.push_back({"the short name of the first", "DatabaseArchive.dat", alias, true});
  const std::vector<std::string> refused = {kOutputOpenError, kMemberFailed};
  WorkerPool pool(2);
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.what) + ": " + p.second);
    test::TempDir dir;
    test::WriteBytes(dir.file("x.z"), ArchiveWriter()
                                          .Member(p.first, test::ToBytes("first"), false)
                                          .Member(p.second, test::ToBytes("second"), true)
                                          .bytes);
    const std::vector<std::string> expected = p.refused ? refused : std::vector<std::string>{};
    {
      test::NoticeCapture notices;
      EXPECT_EQ(TestArchive(dir.prefix(), "x.z", pool).ok, !p.refused);
      EXPECT_EQ(notices.notices(), expected);
    }
    {
      test::NoticeCapture notices;
      std::string lines;
      ListArchive(
          dir.prefix(), "x.z",
          [&lines](const std::string& line) {
            lines += line;
            return true;
          },
          false);
      EXPECT_EQ(notices.notices(), expected);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), p.refused ? 1 : 2) << lines;
    }
    test::NoticeCapture notices;
    UnCompressArchive(dir.prefix(), "x.z", pool);
    EXPECT_EQ(notices.notices(), expected);
    if (p.refused) {
      EXPECT_EQ(test::ReadBytes(dir.file(p.first)), test::ToBytes("first"));
    }
    EXPECT_FALSE(dir.HasTemporaryFile());
  }
}

// A member whose name leads to a file that an earlier member of the walk restored is refused
// by its identity, whatever made the two names one file: here a hard link that appears beside
// the first member's file as it is written.
TEST(ArchiveRestorerTest, AMemberLeadingToAFileRestoredEarlierInTheWalkIsRefused) {
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"), ArchiveWriter()
                                        .Member("a.dat", test::ToBytes("first"), false)
                                        .Member("b.dat", test::ToBytes("second"), true)
                                        .bytes);
  SetCreateHook([&dir](const std::string& temporary) {
    fs::create_hard_link(test::Utf8Path(temporary), test::Utf8Path(dir.file("b.dat")));
  });
  WorkerPool pool(2);
  test::NoticeCapture notices;
  UnCompressArchive(dir.prefix(), "x.z", pool);
  SetCreateHook(nullptr);
  EXPECT_EQ(notices.notices(), (std::vector<std::string>{kOutputOpenError, kMemberFailed}));
  EXPECT_EQ(test::ReadBytes(dir.file("a.dat")), test::ToBytes("first"));
  EXPECT_EQ(test::ReadBytes(dir.file("b.dat")), test::ToBytes("first"));
  EXPECT_FALSE(dir.HasTemporaryFile());
}

// A restored file replaces one that another reader holds open with delete sharing, which
// reads on in the old file.
TEST(ArchiveRestorerTest, AFileHeldOpenByAReaderIsReplaced) {
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"),
                   ArchiveWriter().Member("a.dat", test::ToBytes("new"), true).bytes);
  test::WriteBytes(dir.file("a.dat"), test::ToBytes("old"));
  const FileHandle held = do_fopen(dir.file("a.dat"), "rb");
  ASSERT_NE(held, 0);
  WorkerPool pool(2);
  test::NoticeCapture notices;
  UnCompressArchive(dir.prefix(), "x.z", pool);
  char first[3] = {};
  EXPECT_EQ(do_fread(first, 1, 3, held), 3);
  do_fclose(held);
  EXPECT_TRUE(notices.notices().empty()) << ::testing::PrintToString(notices.lines());
  EXPECT_EQ(std::string(first, 3), "old");
  EXPECT_EQ(test::ReadBytes(dir.file("a.dat")), test::ToBytes("new"));
  EXPECT_FALSE(dir.HasTemporaryFile());
}

}  // namespace
}  // namespace vek
