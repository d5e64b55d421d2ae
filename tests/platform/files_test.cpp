// A pending file replaces its target only on Commit, leaves nothing behind otherwise, and
// the file queries answer as the packer expects.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "format/names.h"
#include "support/test_support.h"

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
  EXPECT_TRUE(FileExists(dir.file("empty")));
  EXPECT_FALSE(FileExists(dir.file("missing")));
  EXPECT_FALSE(FileExists(dir.path().string()));  // a directory is no file
  EXPECT_TRUE(DeleteFile(dir.file("three")));
  EXPECT_FALSE(DeleteFile(dir.file("three")));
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
      {"C:\\NUL\\ArchiveData-20240305.z", true, false},
      {"C:\\LPT\xC2\xB2\\ArchiveData-20240305.z", true, false},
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

}  // namespace
}  // namespace vek

namespace vek {
namespace {

TEST(StaleTemporaryFilesTest, RemovesOnlyFilesNoRunningProgramHolds) {
  test::TempDir dir;
  const std::string stale = ".vekcompress-0123456789ab.tmp";
  for (const std::string& name :
       {stale, std::string(".vekcompress-xyz.tmp"), std::string("keep.dat")}) {
    test::WriteBytes(dir.file(name), test::ToBytes("x"));
  }
  PendingFile live(dir.file("target"), PendingFile::Mode::kFresh);
  ASSERT_NE(live.handle(), 0);
  RemoveStaleTemporaryFiles(dir.prefix());
  std::vector<std::string> expected = {".vekcompress-xyz.tmp", GetFileName(live.temporaryPath()),
                                       "keep.dat"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Entries(), expected);
  EXPECT_TRUE(live.Commit());
}

}  // namespace
}  // namespace vek
