// SPDX-License-Identifier: MIT
// The nightly job from outside: the built program's command line, exit statuses and a real
// night with a copy on another disk, and the report that systemd runs after a night, with its
// hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

const std::string kContrib = std::string(VEK_TEST_DATA_DIR) + "../../contrib/";

test::ProcessResult RunNightly(const std::string& args, const std::string& cwd,
                               const std::string& env = "") {
  return test::RunShell("JOURNAL_STREAM= VEKCOMPRESS_KEEP= VEKCOMPRESS_COPY_TO= " + env + " " +
                            ShellQuote(VEK_NIGHTLY_BINARY) + " " + args,
                        cwd);
}

// The program answers its command line as the job always has: help on stdout with 0, a wrong
// line with its reason and the usage line on stderr with 2, touching nothing.
TEST(NightlyProgramTest, AnswersHelpAndAWrongCommandLine) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  struct Case {
    const char* args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"--help", 0, ""},
      {"-h", 0, ""},
      {"", 2, "usage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER (-h for help)\n"},
      {"-k 0 x", 2,
       "vekcompress-nightly: -k must be a whole number from 1 to 9999, not '0'\n"
       "usage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER (-h for help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const test::ProcessResult r = RunNightly(c.args, dir.path().string());
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(r.out.rfind("usage: vekcompress-nightly", 0), 0u);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
  }
}

// A real night: the pack, the copy on another disk byte for byte and private, and a damaged
// older archive found by the real test.
TEST(NightlyProgramTest, RunsTheRealPackCopyAndTest) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  const std::string shm = "/dev/shm";
  if (test::ShellOutput("stat -c %d " + shm + " 2>/dev/null") ==
      test::ShellOutput("stat -c %d " + ShellQuote(dir.prefix()))) {
    GTEST_SKIP() << "no second file system at " << shm;
  }
  const std::string copy = test::ShellOutput("mktemp -d " + shm + "/vekcopy.XXXXXX") + "/";
  fs::create_directory(dir.file("data"));
  test::OnOneDay([&](const std::string& archive) {
    test::WriteBytes(dir.file("data/CableBoxArchive1.dat"), test::Pattern(100000, 1));
    test::Bytes cut(test::Pattern(100, 2));
    test::WriteBytes(dir.file("data/ArchiveData-20000101.z"), cut);
    const test::ProcessResult r = RunNightly(
        "-v -c " + ShellQuote(copy) + " " + ShellQuote(dir.file("data")), dir.path().string());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(
        r.err.rfind(
            "vekcompress-nightly: " + dir.file("data/ArchiveData-20000101.z") + ": damaged: ", 0),
        0u)
        << r.err;
    EXPECT_NE(r.out.find(": 1 member, 100000 bytes in, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("damaged 1; copy " + copy + archive), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadBytes(copy + archive), test::ReadBytes(dir.file("data/" + archive)));
    EXPECT_EQ(test::PermsOf(copy + archive), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(copy + archive);
  });
  fs::remove_all(copy);
}

// The report after a night: a failed one logs one line with the folder, the exit status and
// the command that shows that night's lines, then runs every hook of failure.d/ whose name
// run-parts would run, in the order of their names, with the folder, the unit, the status and
// the invocation; a failing hook is named and the others still run. A clean night runs those
// of success.d/ and logs nothing. Names in the lines are escaped.
TEST(NightlyReportTest, AFailedNightIsLoggedWithItsStatusAndEveryHookIsCalled) {
  VEK_SKIP_UNLESS_POSIX();
  if (std::system("command -v systemd-escape >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no systemd-escape";
  }
  test::TempDir dir;
  for (const char* hooks : {"failure.d", "success.d"}) {
    fs::create_directory(dir.file(hooks));
    const std::string record = "echo \"$0 $1 $2 $3 $4\" >>" + ShellQuote(dir.file("called")) + "\n";
    for (const char* hook : {"10-mail", "20_fails", "30-ping", "mail.dpkg-old", "backup~"}) {
      const std::string path = dir.file(hooks) + "/" + hook;
      test::WriteBytes(path,
                       test::ToBytes("#!/bin/sh\n" + record + "[ \"${0##*/}\" != 20_fails ]\n"));
      fs::permissions(path, fs::perms::owner_all);
    }
    test::WriteBytes(dir.file(hooks) + "/40-not-executable", test::ToBytes("#!/bin/sh\n" + record));
  }
  const std::string unit = "vekcompress-nightly@srv-my\\x20data.service";
  const std::string run = "VEKCOMPRESS_FAILURE_D=" + ShellQuote(dir.file("failure.d")) +
                          " VEKCOMPRESS_SUCCESS_D=" + ShellQuote(dir.file("success.d")) + " sh " +
                          ShellQuote(kContrib + "vekcompress-nightly-report") + " ";
  test::ProcessResult r =
      test::RunShell("JOURNAL_STREAM=8:1 MONITOR_EXIT_STATUS=3 MONITOR_INVOCATION_ID=0123abcd " +
                         run + "failed " + ShellQuote(unit),
                     dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "<3>vekcompress-nightly: the night of /srv/my data/ failed with exit status 3 "
            "(invocation 0123abcd): see journalctl _SYSTEMD_INVOCATION_ID=0123abcd\n"
            "<3>vekcompress-nightly: hook " +
                dir.file("failure.d/20_fails") + " failed with exit status 1\n");
  std::string h = dir.file("failure.d/");
  std::string args = " /srv/my data/ " + unit + " 3 0123abcd\n";
  EXPECT_EQ(test::ShellOutput("cat " + ShellQuote(dir.file("called"))) + "\n",
            h + "10-mail" + args + h + "20_fails" + args + h + "30-ping" + args);
  fs::remove(dir.file("called"));

  // A clean night: the success hooks, and no line but a failing hook's.
  r = test::RunShell("JOURNAL_STREAM= MONITOR_EXIT_STATUS=0 MONITOR_INVOCATION_ID=99 " + run +
                         "succeeded vekcompress-nightly@srv.service",
                     dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vekcompress-nightly: hook " + dir.file("success.d/20_fails") +
                       " failed with exit status 1\n");
  h = dir.file("success.d/");
  args = " /srv/ vekcompress-nightly@srv.service 0 99\n";
  EXPECT_EQ(test::ShellOutput("cat " + ShellQuote(dir.file("called"))) + "\n",
            h + "10-mail" + args + h + "20_fails" + args + h + "30-ping" + args);

  // Without an invocation the line shows the unit's journal, its name quoted for the shell; a
  // line break in a folder's name is escaped; a unit that is not the job's is refused.
  fs::remove(dir.file("failure.d/20_fails"));
  r = test::RunShell(
      "JOURNAL_STREAM= " + run + "failed 'vekcompress-nightly@srv-it\\x27s\\x0ax.service'",
      dir.path().string());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "vekcompress-nightly: the night of /srv/it's\\x0Ax/ failed with exit status unknown: "
            "see journalctl -u 'vekcompress-nightly@srv-it\\x27s\\x0ax.service'\n");
  r = test::RunShell("JOURNAL_STREAM= " + run + "failed sshd.service", dir.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vekcompress-nightly: sshd.service failed; it is not a night of "
            "vekcompress-nightly\n");
}

}  // namespace
}  // namespace vek
