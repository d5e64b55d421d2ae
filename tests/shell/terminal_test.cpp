// The program on a pseudo-terminal shows its status line and ends on a clean line; with stderr
// piped it prints nothing but its notices.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// Runs the program under `script`, which gives it a pseudo-terminal, and returns what the
// terminal received.
std::string RunOnTerminal(const std::string& args, const test::TempDir& dir) {
  std::string out = dir.file("terminal.out");
  std::string command = ShellQuote(VEK_BINARY) + " " + args;
  std::string script =
      "script -qfec " + ShellQuote(command) + " /dev/null >" + ShellQuote(out) + " 2>&1";
  EXPECT_EQ(std::system(script.c_str()), 0);
  test::Bytes bytes = test::ReadBytes(out);
  return std::string(bytes.begin(), bytes.end());
}

TEST(TerminalTest, PackShowsProgressOnATerminalAndNothingWhenPiped) {
  VEK_SKIP_UNLESS_POSIX();
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  test::TempDir dir;
  fs::create_directory(dir.file("data"));
  std::string data = dir.file("data") + "/";
  ASSERT_EQ(
      std::system((std::string(VEK_SAMPLE_BINARY) + " " + ShellQuote(data) + " 16777216").c_str()),
      0);

  std::string screen = RunOnTerminal("AC " + ShellQuote(data), dir);
  EXPECT_NE(screen.find("\rCompressing DatabaseArchive.dat "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" MiB"), std::string::npos);
  EXPECT_EQ(screen.find('\n'), std::string::npos);  // no notice, no stray line
  // It ends with the line erased.
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\x1b[K");

  fs::create_directory(dir.file("out"));
  for (const auto& e : fs::directory_iterator(data)) {
    if (e.path().extension() == ".z") fs::copy_file(e.path(), dir.file("out") + "/a.z");
  }
  screen = RunOnTerminal("AD " + ShellQuote(dir.file("out") + "/") + " a.z", dir);
  EXPECT_NE(screen.find("\rDecompressing DatabaseArchive.dat "), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\x1b[K");

  test::ProcessResult piped = test::RunVekcompress("AC " + ShellQuote(data), dir.path().string());
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
  piped = test::RunVekcompress("AC " + ShellQuote(dir.file("missing") + "/"), dir.path().string());
  EXPECT_EQ(piped.err.find('\r'), std::string::npos);
  EXPECT_EQ(piped.err.rfind("vekcompress: Couldn't open the archive ", 0), 0u);
}

}  // namespace
}  // namespace vek
