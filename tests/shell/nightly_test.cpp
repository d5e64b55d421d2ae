// SPDX-License-Identifier: MIT
// The nightly job's script: it packs, then keeps the newest archives by the date in their
// names, never the one just written and nothing after a failed pack, and exits with the
// pack's status. A fake clock and a fake program let a run cross midnight on demand.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

const std::string kScript = std::string(VEK_TEST_DATA_DIR) + "../../contrib/vekcompress-nightly";

// A folder with a fake `date` that reads the day from a file, and a fake program whose pack
// writes the archive of the day it starts on, then (with CROSS set) moves the clock to the
// next day, and exits with STATUS (no archive when it is not 0).
class NightlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.file("bin"));
    fs::create_directory(dir_.file("data"));
    Write("bin/date", "#!/bin/sh\ncat \"$FAKE_CLOCK\"\n");
    Write("bin/vekcompress",
          "#!/bin/sh\n"
          "[ \"$1\" = AC ] || exit 9\n"
          "day=$(cat \"$FAKE_CLOCK\")\n"
          "[ -n \"${CROSS:-}\" ] && echo \"$CROSS\" >\"$FAKE_CLOCK\"\n"
          "[ \"${STATUS:-0}\" = 0 ] || exit \"$STATUS\"\n"
          "echo packed >\"$2ArchiveData-$day.z\"\n");
    fs::permissions(dir_.file("bin/date"), fs::perms::owner_all);
    fs::permissions(dir_.file("bin/vekcompress"), fs::perms::owner_all);
  }
  void Write(const std::string& name, const std::string& text) {
    test::WriteBytes(dir_.file(name), test::ToBytes(text));
  }
  // Runs the script on data/ (given as `folder`) on day `today`, with `env` before it.
  test::ProcessResult Run(const std::string& today, const std::string& env,
                          const std::string& args = "data") {
    Write("clock", today + "\n");
    return test::RunShell("PATH=" + ShellQuote(dir_.file("bin")) +
                              ":$PATH FAKE_CLOCK=" + ShellQuote(dir_.file("clock")) + " " + env +
                              " sh " + ShellQuote(kScript) + " " + args,
                          dir_.path().string());
  }
  std::vector<std::string> Archives() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.file("data")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // ArchiveData-<first>.z ... for `count` days of December 2026 from `first`.
  static std::vector<std::string> Days(int first, int count) {
    std::vector<std::string> names;
    for (int d = first; d < first + count; ++d) {
      names.push_back("ArchiveData-202612" + std::string(d < 10 ? "0" : "") + std::to_string(d) +
                      ".z");
    }
    return names;
  }
  void MakeArchives(const std::vector<std::string>& names) {
    for (const std::string& n : names)
      Write("data/" + n, "old");
  }
  test::TempDir dir_;
};

TEST_F(NightlyTest, AcrossMidnightKeepsTheNewestFourteenAndTheOneJustWritten) {
  VEK_SKIP_UNLESS_POSIX();
  MakeArchives(Days(1, 20));
  // Files that only look like archives stay.
  MakeArchives({"ArchiveData-2026.z", "ArchiveData-20261201.z.bak", "notes.txt"});
  test::ProcessResult r = Run("20261221", "CROSS=20261222");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected = Days(8, 14);  // the 8th to the 21st, written now
  expected.insert(expected.begin(), "ArchiveData-2026.z");
  expected.insert(expected.begin() + 1, "ArchiveData-20261201.z.bak");
  expected.push_back("notes.txt");
  EXPECT_EQ(Archives(), expected);
  EXPECT_EQ(test::ReadBytes(dir_.file("data/ArchiveData-20261221.z")), test::ToBytes("packed\n"));
}

TEST_F(NightlyTest, AFailedPackRemovesNothingAndGivesItsStatus) {
  VEK_SKIP_UNLESS_POSIX();
  MakeArchives(Days(1, 20));
  test::ProcessResult r = Run("20261221", "STATUS=1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Archives(), Days(1, 20));
}

TEST_F(NightlyTest, NeverRemovesTheArchiveJustWrittenAndKeepsWhatItIsTold) {
  VEK_SKIP_UNLESS_POSIX();
  // Archives dated after today (a clock set back): the one written today is the oldest, and
  // still stays.
  MakeArchives({"ArchiveData-20270101.z", "ArchiveData-20270102.z", "ArchiveData-20270103.z"});
  test::ProcessResult r = Run("20261221", "", "-k 2 data/");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Archives(),
            (std::vector<std::string>{"ArchiveData-20261221.z", "ArchiveData-20270102.z",
                                      "ArchiveData-20270103.z"}));
  // The newest one is kept, and the one just written besides.
  r = Run("20261222", "VEKCOMPRESS_KEEP=1");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> left = {"ArchiveData-20261222.z", "ArchiveData-20270103.z"};
  EXPECT_EQ(Archives(), left);
  for (const char* args : {"-k 0 data", "-k x data", "", "data more"}) {
    r = Run("20261223", "", args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_NE(r.err, "") << args;
  }
  EXPECT_EQ(Archives(), left);
}

// With the real program: the folder gets its final '/', and the day's archive is written.
TEST_F(NightlyTest, RunsTheRealPack) {
  VEK_SKIP_UNLESS_POSIX();
  test::OnOneDay([&](const std::string& archive) {
    test::WriteBytes(dir_.file("data/CableBoxArchive1.dat"), test::Pattern(1000, 1));
    test::ProcessResult r =
        test::RunShell("VEKCOMPRESS=" + ShellQuote(VEK_BINARY) + " sh " + ShellQuote(kScript) +
                           " " + ShellQuote(dir_.file("data")),
                       dir_.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_.file("data/" + archive)));
  });
}

}  // namespace
}  // namespace vek
