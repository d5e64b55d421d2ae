// SPDX-License-Identifier: MIT
// A pending file replaces its target only on Commit, leaves nothing behind otherwise, is
// private while it is written, cannot be taken by a second run, and the file queries answer
// as the packer expects.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "backend/stream_faults.h"
#include "format/names.h"
#include "platform/interrupts.h"
#include "platform/native/native_files.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <cerrno>

#include "platform/posix/posix_errors.h"
#else
#include "platform/windows/windows_names.h"
#endif

namespace vek {
namespace {

namespace fs = std::filesystem;

TEST(PendingFileTest, ReplacesTheTargetOnlyOnCommit) {
  test::TempDir dir;
  std::string target = dir.file("t");
  test::WriteBytes(target, test::ToBytes("old"));
  {
    PendingFile f(target, PendingFile::Mode::kFresh);
    ASSERT_NE(f.handle(), 0);
    EXPECT_EQ(DirectoryOf(f.temporaryPath()), DirectoryOf(target));
    EXPECT_TRUE(std::regex_match(GetFileName(f.temporaryPath()),
                                 std::regex(R"(\.vekcompress-[0-9a-f]{12}\.tmp)")));
    do_fwrite("new", 1, 3, f.handle());
    EXPECT_EQ(test::ReadBytes(target), test::ToBytes("old"));
    EXPECT_TRUE(f.Commit());
  }
  EXPECT_EQ(test::ReadBytes(target), test::ToBytes("new"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
}

TEST(PendingFileTest, LeavesNothingWhenNotCommitted) {
  test::TempDir dir;
  std::string target = dir.file("t");
  test::WriteBytes(target, test::ToBytes("old"));
  {
    PendingFile f(target, PendingFile::Mode::kFresh);
    do_fwrite("new", 1, 3, f.handle());
  }
  EXPECT_EQ(test::ReadBytes(target), test::ToBytes("old"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
  EXPECT_EQ(OpenStreamCount(), 0);
}

TEST(PendingFileTest, KeepsTheModeOfAReplacedFileAndReplacesASymlink) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  std::string target = dir.file("t");
  test::WriteBytes(target, test::ToBytes("old"));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    PendingFile f(target, PendingFile::Mode::kKeepTargetMode);
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  std::string elsewhere = dir.file("elsewhere");
  test::WriteBytes(elsewhere, test::ToBytes("keep"));
  std::string link = dir.file("link");
  fs::create_symlink(elsewhere, link);
  {
    PendingFile f(link, PendingFile::Mode::kKeepTargetMode);
    do_fwrite("x", 1, 1, f.handle());
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(test::ReadBytes(link), test::ToBytes("x"));
  EXPECT_EQ(test::ReadBytes(elsewhere), test::ToBytes("keep"));
}

TEST(PendingFileTest, FailsInAMissingDirectory) {
  test::TempDir dir;
  PendingFile f(dir.file("missing/t"), PendingFile::Mode::kFresh);
  EXPECT_EQ(f.handle(), 0);
  EXPECT_FALSE(f.Commit());
}

TEST(FileQueriesTest, ExistenceLengthAndDate) {
  test::TempDir dir;
  test::WriteBytes(dir.file("empty"), {});
  test::WriteBytes(dir.file("three"), test::ToBytes("abc"));
  std::int64_t length = -1;
  EXPECT_TRUE(QueryFileLength(dir.file("three"), length));
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(test::FileExists(dir.file("empty")));
  EXPECT_FALSE(test::FileExists(dir.file("missing")));
  EXPECT_FALSE(test::FileExists(dir.path().string()));  // a directory is no file
  EXPECT_TRUE(std::regex_match(LocalDateYmd(), std::regex("20[0-9]{2}(0[1-9]|1[0-2])[0-3][0-9]")));
  // The same day as the C library's, month and day counted from 1 (asked twice, in case the
  // day changes in between).
  std::string before = test::SystemDateYmd();
  std::string ours = LocalDateYmd();
  std::string after = test::SystemDateYmd();
  EXPECT_TRUE(ours == before || ours == after) << ours << " " << before;
  EXPECT_EQ(DirectoryOf("a/b/c"), "a/b/");
  EXPECT_EQ(DirectoryOf("c"), "");
  EXPECT_EQ(DirectoryOf("/c"), "/");
  // The folder and the name split a path between them; '\\' separates on Windows only.
  for (const char* path : {"a/b/c", "c", "/c", "a/b/", "a\\b", ""})
    EXPECT_EQ(DirectoryOf(path) + FileNameOf(path), path) << path;
  EXPECT_EQ(FileNameOf("a/b/"), "");
  EXPECT_EQ(FileNameOf("a\\b"), test::kPosix ? "a\\b" : "b");
  EXPECT_EQ(DirectoryOf("C:\\x\\y"), test::kPosix ? "" : "C:\\x\\");
}

struct NameCase {
  const char* text;
  bool onPosix;    // a file could be created under it on Linux
  bool onWindows;  // ... and on Windows
};

TEST(FileNamesTest, NamesAndPathsWindowsCannotHold) {
  const std::string l255(255, 'L');
  const std::string l256(256, 'L');
  const NameCase names[] = {
      {"DatabaseArchive.dat", true, true},
      {"caf\xC3\xA9.dat", true, true},
      {l255.c_str(), true, true},
      {l256.c_str(), false, false},
      {"a:b", true, false},
      {"\"\"ArchiveData-20240305.z", true, false},
      {"what?", true, false},
      {"tab\there", true, false},
      {"ends.", true, false},
      {"ends ", true, false},
      {"NUL", true, false},
      {"nul.txt", true, false},
      {"NUL .txt", true, false},   // the base's trailing spaces do not count
      {"NUL. .txt", true, false},  // nor its trailing dots
      {"CON.tar.gz", true, false},
      {"CONIN$", true, false},
      {"COM1.dat", true, false},
      {"LPT9", true, false},
      {"COM\xC2\xB9", true, false},  // COM¹
      {"COM\xC2\xB2.x", true, false},
      {"LPT\xC2\xB3", true, false},
      {"LPT\xC2\xB2 .txt", true, false},
      {"COM\xC2\xB4", true, true},  // ⁴ is no device
      {"COM10", true, true},
      {"NULL", true, true},
      {"xNUL", true, true},
      {"NUL-data.dat", true, true},
  };
  for (const NameCase& c : names) {
    bool expected = test::kPosix ? c.onPosix : c.onWindows;
    EXPECT_EQ(CanNameFileIn("", c.text), expected) << c.text;
  }
  const std::string longInFolder = "d/" + l256;
  const NameCase paths[] = {
      {"ArchiveData-20240305.z", true, true},
      {"C:\\Data\\ArchiveData-20240305.z", true, true},
      {"C:ArchiveData-20240305.z", true, true},
      {"\\\\server\\share\\ArchiveData-20240305.z", true, true},
      {"\\\\?\\Z:\\dir\\x.dat", true, true},
      {"\\\\?\\UNC\\server\\share\\x.dat", true, true},
      {"a/./b/../x.dat", true, true},
      {"a\\\\b\\x.dat", true, true},             // an empty part is folded away ...
      {"\\\\?\\Z:\\dir\\\\x.dat", true, false},  // ... except in the literal form
      {"\"\"ArchiveData-20240305.z", true, false},
      {"C:\\Data\\\"\"ArchiveData-20240305.z", true, false},
      // A folder named like a device is an ordinary folder.
      {"C:\\NUL\\ArchiveData-20240305.z", true, true},
      {"C:\\LPT\xC2\xB2\\ArchiveData-20240305.z", true, true},
      {"C:\\aux\\com1\\ArchiveData-20240305.z", true, true},
      {"C:\\Data\\COM1:", true, false},
      {"C:\\Data\\NUL:", true, false},
      {"C:\\a|b\\ArchiveData-20240305.z", true, false},
      {"C:\\Data\\", true, false},  // no name at all (on Windows)
      {"", false, false},
      {longInFolder.c_str(), false, false},
  };
  for (const NameCase& c : paths) {
    bool expected = test::kPosix ? c.onPosix : c.onWindows;
    EXPECT_EQ(CanNamePath(c.text), expected) << c.text;
  }
}

// Which archive names are used as they stand, and which are joined to the folder text.
TEST(FolderTextTest, AnAbsoluteArchiveNameIsNotJoinedToTheFolder) {
  struct Case {
    const char* name;
    bool onPosix;
    bool onWindows;
  };
  for (const Case& c :
       {Case{"/srv/data/a.z", true, true}, Case{R"(C:\x\a.z)", false, true},
        Case{"c:/x/a.z", false, true}, Case{R"(\\?\C:\x\a.z)", false, true},
        Case{R"(\\server\share\a.z)", false, true}, Case{R"(\x\a.z)", false, true},
        Case{"C:a.z", false, false}, Case{"a.z", false, false}, Case{"sub/a.z", false, false},
        Case{"1:/a.z", false, false}, Case{"", false, false}}) {
    const bool absolute = test::kPosix ? c.onPosix : c.onWindows;
    EXPECT_EQ(IsAbsolutePath(c.name), absolute) << c.name;
    EXPECT_EQ(ArchivePathOf("/tmp/check/", c.name),
              absolute ? std::string(c.name) : "/tmp/check/" + std::string(c.name))
        << c.name;
  }
}

TEST(FolderTextTest, ADriveWithoutASeparatorIsResolvedToItsCurrentDirectory) {
  const std::u8string here = fs::current_path().u8string();
  const std::string cwd(here.begin(), here.end());
  const std::string drive = test::kPosix ? "X:" : cwd.substr(0, 2);
  const std::string dir = cwd.back() == kPathSeparator ? cwd : cwd + kPathSeparator;
  const std::pair<std::string, std::string> resolved[] = {
      {drive, dir},
      {drive + "pre-", dir + "pre-"},
      // Only the drive is resolved; the rest stays the prefix it was, to its last character.
      {drive + "pre- .", dir + "pre- ."},
      {drive + "sub\\pre-", dir + "sub\\pre-"},
  };
  for (const auto& [text, full] : resolved)
    EXPECT_EQ(ResolveFolderText(text), test::kPosix ? text : full) << text;
  for (const std::string& kept :
       {drive + "\\d\\", drive + "/d/", "\\\\?\\" + drive + "\\d\\", std::string("d\\"),
        std::string(""), std::string("1:x"), std::string("/srv/data/")}) {
    EXPECT_EQ(ResolveFolderText(kept), kept) << kept;
  }
}

// Which names the system takes for one, and which could be the alias of a long name: every
// way of making an alias keeps the long name's first characters and its extension's first
// three; a name that is 8.3 itself gets none.
TEST(FileNamesTest, SameNamesAndPossibleShortNames) {
  struct Case {
    const char* a;
    const char* b;
    bool same;     // on Windows; byte for byte elsewhere
    bool aliasOf;  // a may be the short name of b, on Windows; never elsewhere
  };
  const Case cases[] = {
      {"Same.dat", "Same.dat", true, false},
      {"SAME.DAT", "Same.dat", true, false},
      {"caf\xC3\xA9.dat", "CAF\xC3\x89.DAT", true, false},  // é and É
      {"Same.dat", "Same.da", false, false},
      {"DATABA~1.DAT", "DatabaseArchive.dat", false, true},  // six characters and ~1
      {"DA1F2C~1.DAT", "DatabaseArchive.dat", false, true},  // two and a hash
      {"DATA~AXR.DAT", "DatabaseArchive.dat", false, true},  // four and a hash (wine)
      {"databa~1.dat", "DatabaseArchive.dat", false, true},
      {"DATABA~1.CNF", "DatabaseArchive.dat", false, false},  // another extension
      {"MODELA~1.DAT", "DatabaseArchive.dat", false, false},  // another beginning
      {"DATABA~1.DAT", "Data.dat", false, false},             // an 8.3 name has no alias
      {"DATABASE.DAT", "DatabaseArchive.dat", false, false},  // no '~'
      {"~1.DAT", "DatabaseArchive.dat", false, false},
      {"A_B~~BV5.DAT", "a b.dat", false, true},  // the space left out
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSameFileName(c.a, c.b), test::kPosix ? std::string(c.a) == c.b : c.same)
        << c.a << " " << c.b;
    EXPECT_EQ(MayBeShortNameOf(c.a, c.b), !test::kPosix && c.aliasOf) << c.a << " " << c.b;
  }
}

#if defined(_WIN32)
// An archive path that names a device is refused before anything opens it: with a colon
// after the device name too, and only in the path's last part.
TEST(FileNamesTest, OnlyTheLastPartOfAPathNamesADevice) {
  for (const char* device : {"COM1:", "LPT1:", "NUL:", "AUX:", "CON:", "CONIN$:", "COM1", "aux.z",
                             "C:\\d\\CON .txt", "\\\\.\\COM1"}) {
    EXPECT_TRUE(PathNamesDevice(device)) << device;
  }
  for (const char* file : {"C:\\aux\\x.z", "C:\\com1\\lpt1\\ArchiveData-20240305.z", "aux\\x.z",
                           "C:\\d\\COM10:", "C:\\d\\xNUL:"}) {
    EXPECT_FALSE(PathNamesDevice(file)) << file;
  }
}
#endif

TEST(FileNamesTest, AShortNameIsAnAliasOfTheFileItLeadsTo) {
  test::TempDir dir;
  test::WriteBytes(dir.file("DatabaseArchive.dat"), test::ToBytes("orig"));
  EXPECT_FALSE(IsAliasOfOtherEntry(dir.file("DatabaseArchive.dat")));
  EXPECT_FALSE(IsAliasOfOtherEntry(dir.file("databasearchive.DAT")));  // the same name to Windows
  EXPECT_FALSE(IsAliasOfOtherEntry(dir.file("missing.dat")));
  const std::string alias = test::ShortNameOf(dir, "DatabaseArchive.dat");
  if (alias.empty()) GTEST_SKIP() << "the file system gives no short names";
  EXPECT_TRUE(IsAliasOfOtherEntry(dir.file(alias))) << alias;
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// Only a regular file whose name the program could have made, and that no running program
// holds, is removed; the cleanup never opens anything else (a FIFO would block it, and a
// device could act on being opened).
TEST(StaleTemporaryFilesTest, RemovesOnlyFilesNoRunningProgramHolds) {
  enum class Kind { kFile, kFifo, kDevice };
  struct Case {
    const char* name;
    Kind kind;
    bool kept;
  };
  const Case cases[] = {
      {".vekcompress-0123456789ab.tmp", Kind::kFile, false},
      {".vekcompress-fedcba987654.tmp", Kind::kFile, false},
      {".vekcompress-xyz.tmp", Kind::kFile, true},
      {".vekcompress-0123456789ag.tmp", Kind::kFile, true},
      {".vekcompress-0123456789aZ.tmp", Kind::kFile, true},
      {".vekcompress-0123456789a.tmp", Kind::kFile, true},
      {".vekcompress-0123456789abc.tmp", Kind::kFile, true},
      {".vekcompress-0123456789ab.tm", Kind::kFile, true},
      {"vekcompress-0123456789ab.tmp", Kind::kFile, true},
      {"keep.dat", Kind::kFile, true},
      {".vekcompress-00000000000f.tmp", Kind::kFifo, true},
      {".vekcompress-0000000000d0.tmp", Kind::kDevice, true},
  };
  test::TempDir dir;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    if (c.kind == Kind::kFile) {
      test::WriteBytes(path, test::ToBytes("x"));
    } else if (!test::kPosix) {
      continue;
    } else if (c.kind == Kind::kFifo) {
      ASSERT_EQ(std::system(("mkfifo " + test::ShellQuote(path)).c_str()), 0);
    } else if (!test::RunningAsRoot() ||
               std::system(("mknod " + test::ShellQuote(path) + " c 1 3").c_str()) != 0) {
      continue;  // making a device node needs root, and a system that allows it
    }
    if (c.kept) expected.emplace_back(c.name);
  }
  PendingFile live(dir.file("target"), PendingFile::Mode::kFresh);
  ASSERT_NE(live.handle(), 0);
  expected.push_back(GetFileName(live.temporaryPath()));
  RemoveStaleTemporaryFiles(dir.prefix());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Entries(), expected);
  EXPECT_TRUE(live.Commit());
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// The permission bits a plain create gives in this process.
fs::perms PlainCreatePerms(const test::TempDir& dir) {
  test::WriteBytes(dir.file("plain-create"), {});
  fs::perms p = test::PermsOf(dir.file("plain-create"));
  fs::remove(dir.file("plain-create"));
  return p;
}

TEST(PendingFileAccessTest, OwnerOnlyWhileWrittenThenTheFinalBits) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  const fs::perms plain = PlainCreatePerms(dir);
  struct Case {
    const char* what;
    PendingFile::Mode mode;
    bool older;                // a regular file is replaced
    fs::perms olderPerms;      // its bits
    std::uint32_t shareLimit;  // ShareNoMoreThan, 0777 for none
    fs::perms expected;
  };
  const fs::perms kOwnerGroupRead = kOwnerOnly | fs::perms::group_read;
  const Case cases[] = {
      {"new restored file", PendingFile::Mode::kKeepTargetMode, false, {}, 0777, plain},
      {"replaced restored file", PendingFile::Mode::kKeepTargetMode, true,
       fs::perms::owner_read | fs::perms::group_write, 0777,
       fs::perms::owner_read | fs::perms::group_write},
      {"set-id bits never pass to restored content", PendingFile::Mode::kKeepTargetMode, true,
       fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit | fs::perms::owner_all |
           fs::perms::group_read | fs::perms::group_exec,
       0777, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec},
      {"new archive", PendingFile::Mode::kFresh, false, {}, 0777, plain | kOwnerOnly},
      {"archive of private data", PendingFile::Mode::kFresh, false, {}, 0600, kOwnerOnly},
      {"archive of group data",
       PendingFile::Mode::kFresh,
       false,
       {},
       0640,
       plain & kOwnerGroupRead},
      {"archive over a private one", PendingFile::Mode::kFresh, true, fs::perms::owner_read, 0777,
       kOwnerOnly},
      {"archive over a group one", PendingFile::Mode::kFresh, true, kOwnerGroupRead, 0644,
       plain & kOwnerGroupRead},
      {"owner keeps read and write", PendingFile::Mode::kFresh, false, {}, 0400, kOwnerOnly},
  };
  for (const Case& c : cases) {
    const std::string target = dir.file("target");
    fs::remove(target);
    if (c.older) {
      test::WriteBytes(target, test::ToBytes("older"));
      fs::permissions(target, c.olderPerms);
    }
    PendingFile f(target, c.mode);
    ASSERT_NE(f.handle(), 0) << c.what;
    f.ShareNoMoreThan(c.shareLimit);
    ASSERT_EQ(do_fwrite("new", 1, 3, f.handle()), 3);
    EXPECT_EQ(test::PermsOf(f.temporaryPath()), kOwnerOnly) << c.what;
    ASSERT_TRUE(f.Commit()) << c.what;
    EXPECT_EQ(test::PermsOf(target), c.expected) << c.what;
    EXPECT_EQ(test::ReadBytes(target), test::ToBytes("new")) << c.what;
  }
}

// As root: a restored file takes the owner and group of the file it replaces; an archive
// stays root's, in root's own group, whoever owned the file it replaces.
TEST(PendingFileAccessTest, OwnersAsRoot) {
  VEK_SKIP_UNLESS_POSIX();
  if (!test::RunningAsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  test::TempDir dir;
  for (PendingFile::Mode mode : {PendingFile::Mode::kFresh, PendingFile::Mode::kKeepTargetMode}) {
    const bool restored = mode == PendingFile::Mode::kKeepTargetMode;
    const std::string target = dir.file("target");
    test::WriteBytes(target, test::ToBytes("older"));
    ASSERT_EQ(std::system(("chown 65534:65534 " + test::ShellQuote(target)).c_str()), 0);
    PendingFile f(target, mode);
    EXPECT_EQ(test::OwnerOf(f.temporaryPath()), "0:0");
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(test::OwnerOf(target), restored ? "65534:65534" : "0:0") << restored;
    fs::remove(target);
    PendingFile fresh(target, mode);
    ASSERT_TRUE(fresh.Commit());
    EXPECT_EQ(test::OwnerOf(target), "0:0");
  }
}

// Syncs: the file's data first, then its directory after the rename.
TEST(PendingFileSyncTest, AFailedSyncIsAFailure) {
  struct Case {
    std::int64_t nth;
    SyncFault fault;
    bool committed;
    const char* targetAfter;
  };
  const Case cases[] = {
      {1, SyncFault::kIoError, false, "old"},  // the data never reached the disk
      {1, SyncFault::kUnsupported, false, "old"},
      {2, SyncFault::kIoError, false, "new"},     // renamed, but the entry may not last
      {2, SyncFault::kUnsupported, true, "new"},  // a file system that cannot sync folders
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string target = dir.file("t");
    test::WriteBytes(target, test::ToBytes("old"));
    test::StreamFaultReset reset;
    InjectSyncFault(c.nth, c.fault);
    {
      PendingFile f(target, PendingFile::Mode::kFresh);
      do_fwrite("new", 1, 3, f.handle());
      EXPECT_EQ(f.Commit(), c.committed) << c.nth;
    }
    EXPECT_EQ(test::ReadBytes(target), test::ToBytes(c.targetAfter)) << c.nth;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
    EXPECT_EQ(OpenStreamCount(), 0);
    EXPECT_EQ(GetStreamCallCounts().syncs, 2 - (c.nth == 1 ? 1 : 0));
  }
}

#if !defined(_WIN32)
// A folder sync that fails on a file system that can sync folders is a failure; one that
// cannot sync them at all is not.
TEST(PendingFileSyncTest, WhichFolderSyncErrorsAreFailures) {
  using native::DirectorySyncStep;
  using native::SyncResult;
  struct Case {
    DirectorySyncStep step;
    int error;
    SyncResult result;
  };
  const Case cases[] = {
      {DirectorySyncStep::kSync, EIO, SyncResult::kFailed},
      {DirectorySyncStep::kSync, ENOSPC, SyncResult::kFailed},
      {DirectorySyncStep::kSync, EDQUOT, SyncResult::kFailed},
      {DirectorySyncStep::kSync, EINVAL, SyncResult::kUnsupported},
      {DirectorySyncStep::kSync, ENOTSUP, SyncResult::kUnsupported},
      {DirectorySyncStep::kSync, EOPNOTSUPP, SyncResult::kUnsupported},
      {DirectorySyncStep::kSync, EROFS, SyncResult::kUnsupported},
      {DirectorySyncStep::kOpen, EACCES, SyncResult::kUnsupported},
      {DirectorySyncStep::kOpen, EMFILE, SyncResult::kFailed},
      {DirectorySyncStep::kOpen, ENFILE, SyncResult::kFailed},
      {DirectorySyncStep::kOpen, ENOMEM, SyncResult::kFailed},
      {DirectorySyncStep::kOpen, EIO, SyncResult::kFailed},
      {DirectorySyncStep::kOpen, ENOENT, SyncResult::kFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(native::DirectorySyncResultFor(c.step, c.error), c.result)
        << (c.step == DirectorySyncStep::kOpen ? "open " : "sync ") << c.error;
  }
}
#endif

TEST(PendingFileRaceTest, ASecondRunCannotTakeAFinishedFileThatIsNotStoredYet) {
  test::TempDir dir;
  const std::string target = dir.file("t");
  test::StreamFaultReset reset;
  PendingFile first(target, PendingFile::Mode::kFresh);
  ASSERT_EQ(do_fwrite("first", 1, 5, first.handle()), 5);
  bool secondStored = false;
  // The second run starts while the first holds its finished temporary file: it clears stale
  // files and stores its own file at the same target.
  SetCommitHook([&] {
    RemoveStaleTemporaryFiles(dir.prefix());
    PendingFile second(target, PendingFile::Mode::kFresh);
    do_fwrite("second", 1, 6, second.handle());
    secondStored = second.Commit();
  });
  EXPECT_TRUE(first.Commit());
  EXPECT_TRUE(secondStored);
  EXPECT_EQ(test::ReadBytes(target), test::ToBytes("first"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
}

// Another run's cleanup may remove a new temporary file between its create and its lock:
// that file is not used, a new name is.
TEST(PendingFileRaceTest, ANewFileRemovedBeforeItIsLockedIsNotUsed) {
  VEK_SKIP_UNLESS_POSIX();  // on Windows nobody can remove the file while it is open
  test::TempDir dir;
  const std::string target = dir.file("t");
  test::StreamFaultReset reset;
  std::string removed;
  SetCreateHook([&](const std::string& path) {
    removed = path;
    fs::remove(test::Utf8Path(path));
  });
  {
    PendingFile f(target, PendingFile::Mode::kFresh);
    ASSERT_NE(f.handle(), 0);
    ASSERT_FALSE(removed.empty());
    EXPECT_NE(f.temporaryPath(), removed);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{GetFileName(f.temporaryPath())});
    ASSERT_EQ(do_fwrite("new", 1, 3, f.handle()), 3);
    EXPECT_TRUE(f.Commit());
  }
  EXPECT_EQ(test::ReadBytes(target), test::ToBytes("new"));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
  EXPECT_EQ(OpenStreamCount(), 0);
}

TEST(PendingFileLockTest, ALockThatCannotBeTakenLeavesNoFile) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  InjectLockFault(1, LockFault::kBusy);
  PendingFile f(dir.file("t"), PendingFile::Mode::kFresh);
  EXPECT_EQ(f.handle(), 0);
  EXPECT_FALSE(f.Commit());
  EXPECT_GT(GetStreamCallCounts().locks, 1);  // it tried other names
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_EQ(OpenStreamCount(), 0);
}

TEST(PendingFileLockTest, WithoutLocksFilesAreWrittenAndTheCleanupRemovesNothing) {
  test::TempDir dir;
  const std::string stale = ".vekcompress-0123456789ab.tmp";
  test::WriteBytes(dir.file(stale), test::ToBytes("x"));
  test::StreamFaultReset reset;
  InjectLockFault(1, LockFault::kUnsupported);
  PendingFile f(dir.file("t"), PendingFile::Mode::kFresh);
  ASSERT_NE(f.handle(), 0);
  RemoveStaleTemporaryFiles(dir.prefix());
  std::vector<std::string> expected = {stale, GetFileName(f.temporaryPath())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Entries(), expected);
  do_fwrite("new", 1, 3, f.handle());
  EXPECT_TRUE(f.Commit());
  EXPECT_EQ(test::ReadBytes(dir.file("t")), test::ToBytes("new"));
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

namespace fs = std::filesystem;

// What happens at the store, between the look at the target and the close after the rename:
// a stop there (also while another run holds the folder's lock) keeps the file from its place;
// a file that is not the one written, at its temporary name, never takes the target's; a
// rename or close that fails is a failure that names the target; a folder that cannot be
// synced says so. Each row acts at the look at the target (the commit hook) or fails a call.
TEST(PendingFileStoreTest, WhatComesAtTheStore) {
  struct Case {
    const char* what;
    bool posixOnly;  // Windows renames nothing over an open file
    std::function<void(const std::string& target, const std::string& temporary)> act;
    bool committed;
    bool stored;
    bool stopped;
    const char* targetAfter;
    // How the detail begins, in the folder and for the temporary file.
    std::function<std::string(const test::TempDir& dir, const std::string& temporary)> detail;
  };
  const auto none = [](const test::TempDir&, const std::string&) { return std::string(); };
  const auto target = [](const test::TempDir& dir, const std::string&) {
    return dir.file("t") + ": ";
  };
  const Case cases[] = {
      {"a stop just before the store", false,
       [](const std::string&, const std::string&) {
         RaiseSignalAt(StreamCall::kStore, 1, SIGTERM);
       },
       false, false, true, "old", none},
      {"a stop while another run holds the folder's lock", false,
       [](const std::string&, const std::string&) {
         RaiseSignalAt(StreamCall::kStore, 1, SIGTERM);
       },
       false, false, true, "old", none},
      {"another file put at the temporary name", true,
       [](const std::string& t, const std::string& temporary) {
         test::WriteBytes(t + ".other", test::ToBytes("other"));
         fs::rename(test::Utf8Path(t + ".other"), test::Utf8Path(temporary));
       },
       false, false, false, "old",
       [](const test::TempDir&, const std::string& temporary) {
         return temporary + ": another file took its name before it was stored";
       }},
      {"a folder put at the target's name", false,
       [](const std::string& t, const std::string&) {
         fs::remove(test::Utf8Path(t));
         fs::create_directory(test::Utf8Path(t));
         test::WriteBytes(t + "/inside", test::ToBytes("x"));
       },
       false, false, false, nullptr, target},
      {"a close that fails after the rename", false,
       [](const std::string&, const std::string&) { InjectCloseFault(1); }, false, true, false,
       "new", target},
      {"a folder that cannot be synced", false,
       [](const std::string&, const std::string&) { InjectSyncFault(2, SyncFault::kIoError); },
       false, true, false, "new",
       [](const test::TempDir& dir, const std::string&) {
         return dir.prefix() + ": the folder could not be synced: ";
       }},
  };
  for (const Case& c : cases) {
    if (c.posixOnly && !test::kPosix) continue;
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string t = dir.file("t");
    test::WriteBytes(t, test::ToBytes("old"));
    test::StreamFaultReset reset;
    StopOnSignals stop;
    // The folder's lock, held as another run holds it, for the row that waits for it.
    native::Native held = native::kNone;
    if (std::string(c.what).find("lock") != std::string::npos) {
      bool notRegular = false;
      ASSERT_EQ(native::TryLockFolder(dir.prefix(), held, notRegular),
                native::FolderLockResult::kHeld);
    }
    PendingFile f(t, PendingFile::Mode::kFresh);
    ASSERT_NE(f.handle(), 0);
    ASSERT_EQ(do_fwrite("new", 1, 3, f.handle()), 3);
    const std::string temporary = f.temporaryPath();
    SetCommitHook([&] { c.act(t, temporary); });
    EXPECT_EQ(f.Commit(), c.committed);
    if (held != native::kNone) native::UnlockFolder(held, dir.prefix());
    EXPECT_EQ(f.stored(), c.stored);
    EXPECT_EQ(f.stopped(), c.stopped);
    if (c.targetAfter != nullptr) {
      EXPECT_EQ(test::ReadBytes(t), test::ToBytes(c.targetAfter));
    }
    if (c.detail) {
      const std::string begins = c.detail(dir, temporary);
      EXPECT_EQ(f.failureDetail().substr(0, begins.size()), begins) << f.failureDetail();
      // A detail that ends in ": " is followed by the system's reason.
      if (begins.ends_with(": ")) {
        EXPECT_GT(f.failureDetail().size(), begins.size());
      }
    }
    EXPECT_EQ(OpenStreamCount(), 0);
  }
}

// A temporary name that is already taken is no failure: another name is tried.
TEST(PendingFileStoreTest, ATakenTemporaryNameIsTriedAgainUnderAnother) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  InjectOpenFault(1, StreamFault::kNameTaken);
  PendingFile f(dir.file("t"), PendingFile::Mode::kFresh);
  ASSERT_NE(f.handle(), 0);
  EXPECT_EQ(GetStreamCallCounts().opens, 2);
  ASSERT_EQ(do_fwrite("new", 1, 3, f.handle()), 3);
  EXPECT_TRUE(f.Commit());
  EXPECT_EQ(test::ReadBytes(dir.file("t")), test::ToBytes("new"));
}

#if !defined(_WIN32)
// The run that held the folder's lock removed its lock file just before letting go, after this
// run opened it: the lock then taken is of a file no longer at the name, which locks nothing,
// so it is let go and the next try takes the file there now.
TEST(PendingFileStoreTest, ALockOfAFileNoLongerAtItsNameIsNotHeld) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  const std::string lock = dir.file(kFolderLockName);
  SetLockFileHook([&] { fs::remove(lock); });
  native::Native held = native::kNone;
  bool notRegular = false;
  EXPECT_EQ(native::TryLockFolder(dir.prefix(), held, notRegular), native::FolderLockResult::kBusy);
  ASSERT_EQ(native::TryLockFolder(dir.prefix(), held, notRegular), native::FolderLockResult::kHeld);
  EXPECT_TRUE(native::IsOpenFileAt(held, lock));
  native::UnlockFolder(held, dir.prefix());
  EXPECT_TRUE(dir.Entries().empty());
}

// A lock file that others may open (left by an older program, or made under a loose umask) is
// one they could lock too: it is not taken but removed, and the next try takes a private one.
TEST(PendingFileStoreTest, ALockFileOthersMayOpenIsReplacedByAPrivateOne) {
  test::TempDir dir;
  const std::string lock = dir.file(kFolderLockName);
  test::WriteBytes(lock, {});
  fs::permissions(lock, static_cast<fs::perms>(0644));
  native::Native held = native::kNone;
  bool notRegular = false;
  EXPECT_EQ(native::TryLockFolder(dir.prefix(), held, notRegular), native::FolderLockResult::kBusy);
  EXPECT_FALSE(fs::exists(lock));
  ASSERT_EQ(native::TryLockFolder(dir.prefix(), held, notRegular), native::FolderLockResult::kHeld);
  EXPECT_EQ(test::PermsOf(lock), static_cast<fs::perms>(0600));
  native::UnlockFolder(held, dir.prefix());
  EXPECT_TRUE(dir.Entries().empty());
}

// A new temporary file whose lock another open of it holds (a cleaner of stale files that
// came between its create and its lock) is not used: flock's answer "busy" is told from "no
// locks here", under which the file would be used unlocked.
TEST(PendingFileStoreTest, ANewFileThatAnotherHoldsLockedIsNotUsed) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  native::Native holder = native::kNone;
  std::string held;
  SetCreateHook([&](const std::string& path) {
    held = path;
    holder = native::OpenForRemoval(path);
    ASSERT_NE(holder, native::kNone);
    EXPECT_EQ(native::TryLockExclusive(holder), native::LockResult::kHeld);
  });
  {
    PendingFile f(dir.file("t"), PendingFile::Mode::kFresh);
    ASSERT_NE(f.handle(), 0);
    EXPECT_NE(f.temporaryPath(), held);
    EXPECT_TRUE(f.Commit());
  }
  native::Close(holder);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
}
#endif

}  // namespace
}  // namespace vek
