// SPDX-License-Identifier: MIT
// The program on a pseudo-terminal shows its status line and ends on a clean line; with stderr
// piped it prints nothing but its notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "shell/status_line.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// Runs the program under `script`, which gives it a pseudo-terminal, and returns what the
// terminal received. `redirect` is shell text that sends stdout or stderr elsewhere; `fails`
// says that the program is to end with a failure.
std::string RunOnTerminal(const std::string& args, const test::TempDir& dir,
                          const std::string& redirect = "", bool fails = false) {
  std::string out = dir.file("terminal.out");
  std::string command = ShellQuote(VEK_BINARY) + " " + args + redirect;
  std::string script =
      "script -qfec " + ShellQuote(command) + " /dev/null >" + ShellQuote(out) + " 2>&1";
  EXPECT_EQ(std::system(script.c_str()) != 0, fails) << args;
  test::Bytes bytes = test::ReadBytes(out);
  return std::string(bytes.begin(), bytes.end());
}

// The bytes of the data files in `folder` (everything but archives).
std::int64_t FolderBytes(const std::string& folder) {
  std::int64_t total = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".z") total += static_cast<std::int64_t>(e.file_size());
  }
  return total;
}

bool HaveScript() {
  return std::system("command -v script >/dev/null 2>&1") == 0;
}

TEST(TerminalTest, PackShowsProgressOnATerminalAndNothingWhenPiped) {
  VEK_SKIP_UNLESS_POSIX();
  if (!HaveScript()) GTEST_SKIP() << "no script(1)";
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    fs::create_directory(dir.file("data"));
    std::string data = dir.file("data") + "/";
    ASSERT_EQ(std::system(
                  (std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(data) + " 16777216").c_str()),
              0);

    std::string screen = RunOnTerminal("AC " + ShellQuote(data), dir);
    EXPECT_NE(screen.find("\rCompressing DatabaseArchive.dat "), std::string::npos) << screen;
    // The whole run beside the member, sizes in MiB: the first draw comes before anything is
    // written. A rate, where one is shown, is in MiB/s; the first draw shows none when it comes
    // within the run's first millisecond, and a short pack may draw nothing more, so whether a
    // rate shows here depends on the machine's speed. StatusLineTest checks it with a set clock.
    EXPECT_TRUE(std::regex_search(screen, std::regex(" all [0-9.]+/[0-9.]+ MiB [0-9]+ %")))
        << screen;
    EXPECT_EQ(screen.find(" MB/s"), std::string::npos) << screen;
    // It ends with the line erased and one summary line that stays, and shows nothing else.
    const std::regex packed(
        "\r\x1b\\[Kpacked 13 files, [0-9.]+ MiB -> [0-9.]+ MiB \\([0-9.]+:1\\), "
        "into .*/data/" +
        archive + " in [0-9.]+ s\r\n$");
    EXPECT_TRUE(std::regex_search(screen, packed)) << screen;
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 1) << screen;

    fs::create_directory(dir.file("out"));
    for (const auto& e : fs::directory_iterator(data)) {
      if (e.path().extension() == ".z") fs::copy_file(e.path(), dir.file("out") + "/a.z");
    }
    screen = RunOnTerminal("AD " + ShellQuote(dir.file("out") + "/") + " a.z", dir);
    EXPECT_NE(screen.find("\rDecompressing DatabaseArchive.dat "), std::string::npos) << screen;
    const std::string raw = " " + MebibytesText(FolderBytes(data)) + " MiB";
    EXPECT_TRUE(screen.ends_with("\r\x1b[Krestored 13 files," + raw + ", into " + dir.file("out") +
                                 "/\r\n"))
        << screen;

    // Testing shows its own label; listing, with stdout on the terminal too, prints a header and
    // the totals instead of a status line.
    screen = RunOnTerminal("AT " + ShellQuote(dir.file("out") + "/") + " a.z", dir);
    EXPECT_NE(screen.find("\rTesting DatabaseArchive.dat "), std::string::npos) << screen;
    EXPECT_TRUE(
        screen.ends_with("\r\x1b[K" + dir.file("out") + "/a.z: OK, 13 members," + raw + "\r\n"))
        << screen;
    screen = RunOnTerminal("AL " + ShellQuote(dir.file("out") + "/") + " a.z", dir);
    EXPECT_EQ(screen.rfind("raw\tstored\tname\r\n", 0), 0u) << screen;
    EXPECT_NE(screen.find("\t13 members, ratio "), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\r' + std::string("Decompressing")), std::string::npos);

    // Piped, there is neither a status line nor a summary.
    test::ProcessResult piped = test::RunVekcompress("AC " + ShellQuote(data), dir.path().string());
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    for (const char* command : {"AT", "AD"}) {
      piped = test::RunVekcompress(
          std::string(command) + " " + ShellQuote(dir.file("out") + "/") + " a.z",
          dir.path().string());
      EXPECT_EQ(piped.exitCode, 0) << command;
      EXPECT_EQ(piped.out + piped.err, "") << command;
    }
    piped =
        test::RunVekcompress("AC " + ShellQuote(dir.file("missing") + "/"), dir.path().string());
    EXPECT_EQ(piped.err.find('\r'), std::string::npos);
    EXPECT_EQ(piped.err.rfind("vekcompress: Couldn't open the archive ", 0), 0u);
  });
}

// The pack's figures: a run of one file says "1 file" and the ratio of raw to stored bytes;
// the whole run's total is that of every file packed, not only the last; and a run that
// stored its archive without a member that failed leaves no summary that looks clean.
TEST(TerminalTest, ThePacksFiguresAreThoseOfTheRun) {
  VEK_SKIP_UNLESS_POSIX();
  if (!HaveScript()) GTEST_SKIP() << "no script(1)";
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    fs::create_directory(dir.file("data"));
    const std::string data = dir.file("data") + "/";
    test::WriteBytes(data + "CableBoxArchive1.dat", test::Pattern(2 * 1048576, 1));
    std::string screen = RunOnTerminal("AC " + ShellQuote(data), dir);
    const std::int64_t stored = static_cast<std::int64_t>(fs::file_size(data + archive));
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", 2.0 * 1048576 / static_cast<double>(stored));
    EXPECT_NE(screen.find("\r\x1b[Kpacked 1 file, 2.0 MiB -> " + MebibytesText(stored) + " MiB (" +
                          ratio + ":1), into "),
              std::string::npos)
        << screen;
    EXPECT_GT(2 * 1048576, stored);

    fs::remove(data + archive);
    test::WriteBytes(data + "DatabaseArchive.dat", test::Pattern(1048576, 2));
    fs::create_symlink("missing", data + "VekArchive.cnf");
    screen = RunOnTerminal("AC " + ShellQuote(data), dir, "", true);
    EXPECT_NE(screen.find(" all 0.0/3.0 MiB 0 %"), std::string::npos) << screen;
    EXPECT_NE(screen.find("VekArchive.cnf: left out of the archive: "), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("packed "), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(data + archive));
  });
}

// The status line follows stderr alone: on the terminal when stderr is, whatever stdout is.
TEST(TerminalTest, StatusLineGoesWhereStderrGoes) {
  VEK_SKIP_UNLESS_POSIX();
  if (!HaveScript()) GTEST_SKIP() << "no script(1)";
  test::TempDir dir;
  fs::create_directory(dir.file("data"));
  std::string data = dir.file("data") + "/";
  test::WriteBytes(data + "DatabaseArchive.dat", test::Pattern(100000, 1));
  test::WriteBytes(data + "VekArchive.cnf", test::Pattern(1000, 2));
  test::WriteBytes(data + "CableBoxArchive1.dat", test::Pattern(1000, 3));
  const std::string err = dir.file("err.txt");
  const std::string out = dir.file("out.txt");

  // stdout on the terminal, stderr piped to a file: no status line anywhere.
  std::string screen = RunOnTerminal("AC " + ShellQuote(data), dir, " 2>" + ShellQuote(err));
  EXPECT_EQ(screen, "");
  EXPECT_TRUE(test::ReadBytes(err).empty());

  // stderr on the terminal, stdout to a file: the status line, and nothing on stdout.
  screen = RunOnTerminal("AC " + ShellQuote(data), dir, " >" + ShellQuote(out));
  EXPECT_NE(screen.find("\rCompressing DatabaseArchive.dat "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\r\x1b[Kpacked 3 files, "), std::string::npos) << screen;
  EXPECT_TRUE(test::ReadBytes(out).empty());
}

// A member name made of ESC sequences reaches the terminal escaped, and the file is still
// restored under the name itself.
TEST(TerminalTest, ControlBytesInANameAreShownEscaped) {
  VEK_SKIP_UNLESS_POSIX();
  if (!HaveScript()) GTEST_SKIP() << "no script(1)";
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  // Sets the window title, clears the screen, then 0x9D, which Windows-1252 leaves undefined
  // and which comes back as U+009D, the 8-bit form of ESC ].
  const std::string stored =
      "\x1b]0;owned\x07\x1b[2J\x9D"
      "2Ja.dat";
  const std::string name =
      "\x1b]0;owned\x07\x1b[2J\xC2\x9D"
      "2Ja.dat";
  test::WriteBytes(dir.file("out/a.z"),
                   test::ArchiveWriter().Member(stored, test::ToBytes("payload"), true).bytes);
  std::string screen = RunOnTerminal("AD " + ShellQuote(dir.file("out") + "/") + " a.z", dir);
  EXPECT_NE(screen.find("\rDecompressing \\x1B]0;owned\\x07\\x1B[2J\\xC2\\x9D2Ja.dat "),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("\x1b]"), std::string::npos);
  EXPECT_EQ(screen.find("\x07"), std::string::npos);
  EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(screen.find("\xC2\x9D"), std::string::npos);
  EXPECT_EQ(test::ReadBytes(dir.file("out/" + name)), test::ToBytes("payload"));
}

}  // namespace
}  // namespace vek
