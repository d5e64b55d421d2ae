// SPDX-License-Identifier: MIT
// The nightly job's scripts. The job packs, copies the night's archive into the copy folder,
// tests every other archive, keeps the newest N sound ones in both folders and names what it
// cannot count or remove; the failure report runs the hooks. A fake clock and a fake program
// let twenty nights pass in a second and a run cross midnight on demand; fake tools in front
// of the real ones fail a copy or a removal whoever runs the tests (root writes anywhere).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

const std::string kContrib = std::string(VEK_TEST_DATA_DIR) + "../../contrib/";
const std::string kScript = kContrib + "vekcompress-nightly";

using Names = std::vector<std::string>;

// The archive of day `day` of December 2026.
std::string Dec(int day) {
  return "ArchiveData-202612" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".z";
}
// The archives of December 2026 from day `first` to `last`, both included, oldest first.
Names Days(int first, int last) {
  Names names;
  for (int d = first; d <= last; ++d)
    names.push_back(Dec(d));
  return names;
}

// A folder with a fake `date` that reads the day from a file, and a fake program: its pack
// writes "packed <day>" into the archive of the day it starts on, then (with CROSS set) moves
// the clock to the next day, and exits with STATUS (no archive when it is not 0); its test
// passes an archive that says "packed", and fails any other with two lines; its listing
// shows two members.
class NightlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.file("bin"));
    fs::create_directory(dir_.file("data"));
    Tool("date", "cat \"$FAKE_CLOCK\"\n");
    Tool("vekcompress",
         "case $1 in\n"
         "  AC)\n"
         "    day=$(cat \"$FAKE_CLOCK\")\n"
         "    [ -n \"${CROSS:-}\" ] && echo \"$CROSS\" >\"$FAKE_CLOCK\"\n"
         "    [ \"${STATUS:-0}\" = 0 ] || exit \"$STATUS\"\n"
         "    echo \"packed $day\" >\"$2ArchiveData-$day.z\" ;;\n"
         "  AT)\n"
         "    case $(cat \"$2$3\") in packed*) exit 0 ;; esac\n"
         "    echo 'Error reading archive file' >&2\n"
         "    echo \"$2$3: member 1, block 2\" >&2\n"
         "    exit 1 ;;\n"
         "  AL) printf '100\\t60\\tDatabaseArchive.dat\\n5\\t9\\tVekArchive.cnf\\n' ;;\n"
         "  *) exit 9 ;;\n"
         "esac\n");
  }
  void Write(const std::string& name, const std::string& text) {
    test::WriteBytes(dir_.file(name), test::ToBytes(text));
  }
  std::string Read(const std::string& name) {
    const test::Bytes b = test::ReadBytes(dir_.file(name));
    return {b.begin(), b.end()};
  }
  // An executable bin/<name> running `body`, found before the real tool of that name.
  void Tool(const std::string& name, const std::string& body) {
    Write("bin/" + name, "#!/bin/sh\n" + body);
    fs::permissions(dir_.file("bin/" + name), fs::perms::owner_all);
  }
  // Runs the job with `args` on day `today` (yyyymmdd), with `env` before it, outside systemd.
  test::ProcessResult Run(const std::string& today, const std::string& args,
                          const std::string& env = "") {
    Write("clock", today + "\n");
    return test::RunShell("PATH=" + ShellQuote(dir_.file("bin")) +
                              ":$PATH FAKE_CLOCK=" + ShellQuote(dir_.file("clock")) +
                              " JOURNAL_STREAM= VEKCOMPRESS_KEEP= VEKCOMPRESS_COPY_TO= " + env +
                              " sh " + ShellQuote(kScript) + " " + args,
                          dir_.path().string());
  }
  Names Entries(const std::string& folder) const {
    Names names;
    for (const auto& e : fs::directory_iterator(dir_.file(folder)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void MakeArchives(const Names& names, const std::string& folder = "data/") {
    for (const std::string& n : names)
      Write(folder + n, "packed old\n");
  }
  test::TempDir dir_;
};

// Twenty nights with a copy: each keeps the newest five in both folders. The archive of the
// 7th, damaged after its night, is named every night after, not counted (five sound ones
// stay beside it) and never removed; its sound copy ages out of the copy folder as usual.
TEST_F(NightlyTest, TwentyNightsKeepNSoundArchivesInBothFoldersAndNameTheDamagedOne) {
  VEK_SKIP_UNLESS_POSIX();
  fs::create_directory(dir_.file("copy"));
  for (int day = 1; day <= 20; ++day) {
    SCOPED_TRACE("night " + std::to_string(day));
    test::ProcessResult r = Run("202612" + std::string(day < 10 ? "0" : "") + std::to_string(day),
                                "-k 05 -c copy data");
    if (day == 7) Write("data/" + Dec(7), "damaged\n");
    if (day <= 7) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "vekcompress-nightly: data/" + Dec(7) +
                           ": damaged: Error reading archive file; data/" + Dec(7) +
                           ": member 1, block 2\n");
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Entries("copy"), Days(std::max(1, day - 4), day));
    Names sound;
    for (int d = day; d >= 1 && sound.size() < 5; --d) {
      if (d != 7 || day == 7) sound.insert(sound.begin(), Dec(d));
    }
    if (day > 7) sound.push_back(Dec(7));
    std::sort(sound.begin(), sound.end());
    EXPECT_EQ(Entries("data"), sound);
  }
  EXPECT_EQ(Read("copy/" + Dec(20)), "packed 20261220\n");
}

// A copy that cannot be made names the copy folder and the reason and exits 1; the local
// archive stays byte for byte, its retention still runs, and the copy folder keeps what it
// held, with no temporary file.
TEST_F(NightlyTest, AFailedCopyNamesTheFolderAndTheReasonAndLeavesTheLocalArchive) {
  VEK_SKIP_UNLESS_POSIX();
  struct Case {
    const char* what;
    const char* tool;  // the tool that fails, or nullptr
    const char* body;
    const char* reason;
  };
  const Case cases[] = {
      {"missing folder", nullptr, "", "no such folder"},
      {"full disk", "cp",
       "printf half >\"$3\"; echo \"cp: error writing '$3': No space left on device\" >&2; exit "
       "1\n",
       "No space left on device"},
      {"read-only folder", "mktemp",
       "echo \"mktemp: failed to create file via template '$2': Read-only file system\" >&2\n"
       "exit 1\n",
       "Read-only file system"},
      {"copy that does not test sound", "cp", "echo garbage >\"$3\"\n",
       "the copy does not test sound: Error reading archive file; copy/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.file("copy"));
    fs::remove_all(dir_.file("data"));
    fs::create_directory(dir_.file("data"));
    MakeArchives(Days(1, 3));
    // Without a tool to fail, the copy folder is missing (a wrong path).
    if (c.tool != nullptr) {
      fs::create_directory(dir_.file("copy"));
      MakeArchives({Dec(20)}, "copy/");
      Tool(c.tool, c.body);
    }
    test::ProcessResult r = Run("20261221", "-k 2 -c copy/ data/", "VEKCOMPRESS_KEEP=x");
    if (c.tool != nullptr) fs::remove(dir_.file(std::string("bin/") + c.tool));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("vekcompress-nightly: copy/: copy failed: " + std::string(c.reason), 0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Read("data/" + Dec(21)), "packed 20261221\n");
    EXPECT_EQ(Entries("data"), (Names{Dec(3), Dec(21)}));
    if (c.tool != nullptr) {
      EXPECT_EQ(Entries("copy"), Names{Dec(20)});
    }
  }
}

// -k and VEKCOMPRESS_KEEP are decimal (leading zeros too) from 1 to 9999, checked before the
// pack: a wrong one is a usage error that packs and removes nothing.
TEST_F(NightlyTest, KeepIsADecimalFromOneTo9999CheckedBeforeThePack) {
  VEK_SKIP_UNLESS_POSIX();
  struct Case {
    std::string args;  // with the folder
    std::string env;
    int kept;  // archives left of the 20 old ones and tonight's, or 0 for a usage error
    std::string said;
  };
  const std::vector<Case> cases = {
      {"-k 0 data", "", 0, "-k must be a whole number from 1 to 9999, not '0'"},
      {"-k 00 data", "", 0, "-k must be a whole number from 1 to 9999, not '00'"},
      {"-k 010 data", "", 10, ""},
      {"-k 08 data", "", 8, ""},
      {"-k 9999 data", "", 21, ""},
      {"-k 10000 data", "", 0, "-k must be a whole number from 1 to 9999, not '10000'"},
      {"-k 00000000000000000000003 data", "", 3, ""},
      {"-k abc data", "", 0, "-k must be a whole number from 1 to 9999, not 'abc'"},
      {"-k '' data", "", 0, "-k must be a whole number from 1 to 9999, not ''"},
      {"-k -1 data", "", 0, "-k must be a whole number from 1 to 9999, not '-1'"},
      {"data", "VEKCOMPRESS_KEEP=abc", 0,
       "VEKCOMPRESS_KEEP must be a whole number from 1 to 9999, not 'abc'"},
      {"data", "VEKCOMPRESS_KEEP=012", 12, ""},
      {"-k 4 data", "VEKCOMPRESS_KEEP=abc", 4, ""},
      {"data", "", 14, ""},
      {"-k", "", 0, "-k needs a value"},
      {"-x data", "", 0, "unknown option -x"},
      {"-c '' data", "", 0, "-c needs a folder"},
      {"-c data data", "", 0, "-c data/ is the folder itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " " + c.args);
    fs::remove_all(dir_.file("data"));
    fs::create_directory(dir_.file("data"));
    MakeArchives(Days(1, 20));
    test::ProcessResult r = Run("20261221", c.args, c.env);
    if (c.kept == 0) {
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.err, "vekcompress-nightly: " + c.said +
                           "\nusage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER (-h for "
                           "help)\n");
      EXPECT_EQ(Entries("data"), Days(1, 20));
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Entries("data"), Days(22 - c.kept, 21));
    }
  }
}

// Only a real date up to tomorrow counts; any other name is named and stays. Tomorrow's
// archive (a clock set back) takes a slot, and tonight's stays whatever the count.
TEST_F(NightlyTest, OnlyRealDatesUpToTomorrowCountAndTheRestIsNamedAndKept) {
  VEK_SKIP_UNLESS_POSIX();
  const Names odd = {"ArchiveData-00001221.z", "ArchiveData-19000229.z", "ArchiveData-20250229.z",
                     "ArchiveData-20260230.z", "ArchiveData-20261224.z", "ArchiveData-20261300.z",
                     "ArchiveData-20269999.z"};
  MakeArchives(odd);
  MakeArchives({"ArchiveData-20000229.z", "ArchiveData-20240229.z", Dec(21), Dec(23),
                "ArchiveData-2026.z", "notes.txt"});
  test::ProcessResult r = Run("20261222", "-k 1 data");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string p = "vekcompress-nightly: data/ArchiveData-";
  EXPECT_EQ(r.err, p + "20269999.z: not counted: 20269999 is not a date\n" + p +
                       "20261300.z: not counted: 20261300 is not a date\n" + p +
                       "20261224.z: not counted: dated after tomorrow\n" + p +
                       "20260230.z: not counted: 20260230 is not a date\n" + p +
                       "20250229.z: not counted: 20250229 is not a date\n" + p +
                       "19000229.z: not counted: 19000229 is not a date\n" + p +
                       "00001221.z: not counted: 00001221 is not a date\n");
  Names left = odd;
  left.insert(left.end(), {"ArchiveData-2026.z", Dec(22), Dec(23), "notes.txt"});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Entries("data"), left);
}

// A pack that runs past midnight stored the archive of the day it started on: that one and
// the new day's are never removed.
TEST_F(NightlyTest, AcrossMidnightTheArchiveJustWrittenStays) {
  VEK_SKIP_UNLESS_POSIX();
  MakeArchives({Dec(22)});
  test::ProcessResult r = Run("20261221", "-k 1 data", "CROSS=20261222");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Entries("data"), (Names{Dec(21), Dec(22)}));
  EXPECT_EQ(Read("data/" + Dec(21)), "packed 20261221\n");
}

// A failed pack ends the night with its status: nothing copied, tested or removed. A removal
// that fails names the file and the reason, and the night exits 1.
TEST_F(NightlyTest, AFailedPackOrRemovalIsTheNightsStatus) {
  VEK_SKIP_UNLESS_POSIX();
  fs::create_directory(dir_.file("copy"));
  MakeArchives(Days(1, 20));
  test::ProcessResult r = Run("20261221", "-c copy data", "STATUS=3");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Entries("data"), Days(1, 20));
  EXPECT_EQ(Entries("copy"), Names{});

  Tool("rm", "[ \"$2\" = data/" + Dec(2) +
                 " ] || exec /bin/rm \"$@\"\n"
                 "echo \"rm: cannot remove '$2': Operation not permitted\" >&2\nexit 1\n");
  r = Run("20261221", "-k 3 data");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vekcompress-nightly: data/" + Dec(2) + ": not removed: Operation not permitted\n");
  EXPECT_EQ(Entries("data"), (Names{Dec(2), Dec(19), Dec(20), Dec(21)}));
}

// A test that a signal stopped ends the night with the test's status: the archives after it
// are neither counted nor removed.
TEST_F(NightlyTest, ATestStoppedByASignalEndsTheNight) {
  VEK_SKIP_UNLESS_POSIX();
  Tool("vekcompress",
       "day=$(cat \"$FAKE_CLOCK\")\n"
       "case $1 in\n"
       "  AC) echo \"packed $day\" >\"$2ArchiveData-$day.z\" ;;\n"
       "  AT) case $(cat \"$2$3\") in stop*) exit 143 ;; esac ;;\n"
       "esac\n");
  MakeArchives(Days(1, 20));
  Write("data/" + Dec(19), "stop\n");
  const test::ProcessResult r = Run("20261221", "-k 2 data");
  EXPECT_EQ(r.exitCode, 143) << r.err;
  EXPECT_EQ(Entries("data"), Days(1, 21));
}

// One line on stdout, with -v or under systemd: what was stored, and what each folder kept.
// Under cron (neither) a sound night prints nothing. --help and -h say how it is run.
TEST_F(NightlyTest, SaysWhatTheNightStoredWhenAskedAndHelpsWhenAsked) {
  VEK_SKIP_UNLESS_POSIX();
  fs::create_directory(dir_.file("copy"));
  MakeArchives(Days(19, 20));
  test::ProcessResult r = Run("20261221", "-v -k 2 data/");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "vekcompress-nightly: stored data/" + Dec(21) +
                ": 2 members, 105 bytes in, 16 bytes out; kept 2, removed 1, damaged 0; no copy\n");
  r = Run("20261222", "-c copy data", "JOURNAL_STREAM=8:4242 VEKCOMPRESS_KEEP=2");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "vekcompress-nightly: stored data/" + Dec(22) +
                       ": 2 members, 105 bytes in, 16 bytes out; kept 2, removed 1, damaged 0; "
                       "copy copy/" +
                       Dec(22) + ": kept 1, removed 0, damaged 0\n");
  // Under systemd what goes wrong reaches the journal at error priority, and what does not
  // count as a warning.
  MakeArchives({"ArchiveData-20269999.z", Dec(1)});
  Tool("rm", "echo \"rm: cannot remove '$2': Permission denied\" >&2\nexit 1\n");
  r = Run("20261222", "-k 2 data", "JOURNAL_STREAM=8:4242");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "<4>vekcompress-nightly: data/ArchiveData-20269999.z: not counted: 20269999 is "
            "not a date\n<3>vekcompress-nightly: data/" +
                Dec(1) + ": not removed: Permission denied\n");
  fs::remove(dir_.file("bin/rm"));
  fs::remove(dir_.file("data/ArchiveData-20269999.z"));
  fs::remove(dir_.file("data/" + Dec(1)));
  r = Run("20261223", "data", "VEKCOMPRESS_COPY_TO=copy");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Entries("copy"), (Names{Dec(22), Dec(23)}));
  for (const char* help : {"--help", "-h", "-k 3 -h data"}) {
    r = Run("20261224", help);
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_EQ(r.out.rfind("usage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER\n", 0), 0u);
    EXPECT_NE(r.out.find("at 02:30"), std::string::npos);
  }
  EXPECT_EQ(Entries("data"), (Names{Dec(21), Dec(22), Dec(23)}));
}

// With the real program: the copy is the local archive byte for byte, and a damaged real
// archive is found by the real test.
TEST_F(NightlyTest, RunsTheRealPackCopyAndTest) {
  VEK_SKIP_UNLESS_POSIX();
  fs::create_directory(dir_.file("copy"));
  test::OnOneDay([&](const std::string& archive) {
    fs::remove_all(dir_.file("data"));
    fs::create_directory(dir_.file("data"));
    test::WriteBytes(dir_.file("data/CableBoxArchive1.dat"), test::Pattern(100000, 1));
    // Yesterday's archive, cut short.
    ASSERT_EQ(test::RunVekcompress("AC " + dir_.file("data/"), dir_.path().string()).exitCode, 0);
    test::Bytes cut = test::ReadBytes(dir_.file("data/" + archive));
    cut.resize(cut.size() / 2);
    fs::remove(dir_.file("data/" + archive));
    test::WriteBytes(dir_.file("data/ArchiveData-20000101.z"), cut);
    test::ProcessResult r =
        test::RunShell("JOURNAL_STREAM= VEKCOMPRESS=" + ShellQuote(VEK_BINARY) + " sh " +
                           ShellQuote(kScript) + " -v -c copy " + ShellQuote(dir_.file("data")),
                       dir_.path().string());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(
        r.err.rfind(
            "vekcompress-nightly: " + dir_.file("data/ArchiveData-20000101.z") + ": damaged: ", 0),
        0u)
        << r.err;
    EXPECT_NE(r.out.find(": 1 member, 100000 bytes in, "), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadBytes(dir_.file("copy/" + archive)),
              test::ReadBytes(dir_.file("data/" + archive)));
    EXPECT_EQ(Entries("copy"), Names{archive});
    fs::remove(dir_.file("copy/" + archive));
  });
}

// The failure report: one line naming the folder and the unit, then every hook of the folder
// of hooks whose name run-parts would run, in the order of their names, with the folder and
// the unit; a failing hook is named and the others still run.
TEST_F(NightlyTest, AFailedNightIsLoggedAndEveryHookIsCalledWithTheFolderAndTheUnit) {
  VEK_SKIP_UNLESS_POSIX();
  if (std::system("command -v systemd-escape >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no systemd-escape";
  }
  fs::create_directory(dir_.file("hooks"));
  const std::string record = "echo \"$0 $1 $2\" >>" + ShellQuote(dir_.file("called")) + "\n";
  for (const char* hook : {"10-mail", "20_fails", "30-ping", "mail.dpkg-old", "backup~"}) {
    Write(std::string("hooks/") + hook, "#!/bin/sh\n" + record + "[ \"${0##*/}\" != 20_fails ]\n");
    fs::permissions(dir_.file(std::string("hooks/") + hook), fs::perms::owner_all);
  }
  Write("hooks/40-not-executable", "#!/bin/sh\n" + record);
  const std::string unit = "vekcompress-nightly@srv-my\\x20data.service";
  const std::string run = "VEKCOMPRESS_FAILURE_D=" + ShellQuote(dir_.file("hooks")) + " sh " +
                          ShellQuote(kContrib + "vekcompress-nightly-failed") + " ";
  test::ProcessResult r =
      test::RunShell("JOURNAL_STREAM=8:1 " + run + ShellQuote(unit), dir_.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "<3>vekcompress-nightly: the night of /srv/my data/ failed: see journalctl -u " +
                       unit + "\n<3>vekcompress-nightly: hook " + dir_.file("hooks/20_fails") +
                       " failed with exit status 1\n");
  const std::string h = dir_.file("hooks/");
  EXPECT_EQ(Read("called"), h + "10-mail /srv/my data/ " + unit + "\n" + h +
                                "20_fails /srv/my data/ " + unit + "\n" + h +
                                "30-ping /srv/my data/ " + unit + "\n");
  // Outside the journal the line has no priority; a unit that is not the job's is refused.
  fs::remove(dir_.file("hooks/20_fails"));
  r = test::RunShell("JOURNAL_STREAM= " + run + "vekcompress-nightly@srv.service",
                     dir_.path().string());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "vekcompress-nightly: the night of /srv/ failed: see journalctl -u "
            "vekcompress-nightly@srv.service\n");
  r = test::RunShell("JOURNAL_STREAM= " + run + "sshd.service", dir_.path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vekcompress-nightly: sshd.service failed; it is not a night of "
            "vekcompress-nightly\n");
}

}  // namespace
}  // namespace vek
