// The built program from outside: pack and restore a folder, exit statuses, and the
// messages on stderr.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/archive_builder.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

TEST(ProgramTest, PacksAndRestoresSilentlyWithExitZero) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  fs::create_directory(dir.file("data"));
  fs::create_directory(dir.file("my copy"));
  std::string data = dir.file("data") + "/";
  std::string sample = std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(data) + " 300000";
  ASSERT_EQ(std::system(sample.c_str()), 0);

  test::ProcessResult pack = test::RunVekcompress("AC " + ShellQuote(data), dir.path().string());
  EXPECT_EQ(pack.exitCode, 0);
  EXPECT_EQ(pack.out + pack.err, "");
  std::string archive = "ArchiveData-" + test::SystemDateYmd() + ".z";
  fs::copy_file(data + archive, dir.file("my copy") + "/" + archive);

  // A folder with a space: the words are joined and split at the last space.
  test::ProcessResult restore = test::RunVekcompress(
      "AD " + ShellQuote(dir.file("my copy") + "/") + " " + ShellQuote(archive),
      dir.path().string());
  EXPECT_EQ(restore.exitCode, 0);
  EXPECT_EQ(restore.out + restore.err, "");
  for (const MemberRow& row : MemberList()) {
    EXPECT_TRUE(test::ReadBytes(data + row.name) ==
                test::ReadBytes(dir.file("my copy") + "/" + row.name))
        << row.name;
  }

  // An empty folder is the current directory, for packing and restoring.
  fs::create_directory(dir.file("cwd"));
  fs::copy_file(data + archive, dir.file("cwd") + "/" + archive);
  restore = test::RunVekcompress("AD '' " + ShellQuote(archive), dir.file("cwd"));
  EXPECT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_TRUE(test::ReadBytes(dir.file("cwd/VekArchive.cnf")) ==
              test::ReadBytes(data + "VekArchive.cnf"));
  fs::remove(dir.file("cwd") + "/" + archive);
  pack = test::RunVekcompress("AC", dir.file("cwd"));
  EXPECT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_TRUE(fs::exists(dir.file("cwd") + "/" + archive));
}

TEST(ProgramTest, FailuresExitOneWithTheirMessages) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  test::ProcessResult r = test::RunVekcompress("AC missing/", dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vekcompress: Couldn't open the archive missing/ArchiveData-" +
                       test::SystemDateYmd() + ".z\n");

  r = test::RunVekcompress("AD ./ missing.z", dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vekcompress: fopen failed\n");

  test::WriteBytes(dir.file("bad.z"), {0, 0, 0, 0});
  r = test::RunVekcompress("AD ./ bad.z", dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vekcompress: The achive file is corrupted and cannot be read.\n"
            "vekcompress: UnCompressStreamIntoFiles failed\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vek
