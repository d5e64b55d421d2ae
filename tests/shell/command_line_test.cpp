// SPDX-License-Identifier: MIT
// The command text is parsed into the right command, and the program answers unrecognised
// text with a usage line and exit status 2 without touching a file.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include "codec/block_codec.h"
#include "platform/process.h"
#include "shell/version.h"
#include "support/test_support.h"

namespace vek {
namespace {

using Kind = Command::Kind;

struct ParseCase {
  const char* text;
  Kind kind;
  const char* folder;
  const char* archive;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseCommandTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandTextTest, GivesTheCommandAndItsTexts) {
  const ParseCase& c = GetParam();
  Command command = ParseCommandText(c.text);
  EXPECT_EQ(command.kind, c.kind);
  EXPECT_EQ(command.folder, c.folder);
  EXPECT_EQ(command.archiveName, c.archive);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseCommandTextTest,
    ::testing::Values(
        ParseCase{"", Kind::kNone, "", ""},
        ParseCase{"AC C:\\Data\\", Kind::kPack, "C:\\Data\\", ""},
        ParseCase{"AC /srv/data/", Kind::kPack, "/srv/data/", ""},
        ParseCase{"AC", Kind::kPack, "", ""}, ParseCase{"ACC:\\Data\\", Kind::kPack, "", ""},
        ParseCase{"ACX C:\\Data\\", Kind::kPack, "C:\\Data\\", ""},
        ParseCase{"AC ", Kind::kPack, "", ""},
        // Everything after the first space, spaces included.
        ParseCase{"AC a b ", Kind::kPack, "a b ", ""},
        ParseCase{"ac C:\\Data\\", Kind::kNone, "", ""},
        ParseCase{"AX C:\\Data\\", Kind::kNone, "", ""},
        ParseCase{" AC C:\\Data\\", Kind::kNone, "", ""}, ParseCase{"A", Kind::kNone, "", ""},
        ParseCase{"-h", Kind::kNone, "", ""},
        ParseCase{"AD C:\\Data\\ ArchiveData-20240305.z", Kind::kRestore, "C:\\Data\\",
                  "ArchiveData-20240305.z"},
        ParseCase{"AD C:\\My Data\\ x.z", Kind::kRestore, "C:\\My Data\\", "x.z"},
        ParseCase{"AD  x.z", Kind::kRestore, "", "x.z"},
        ParseCase{"AD dir/ ", Kind::kRestore, "dir/", ""},
        // No space in the argument text: divided at p, the first space's position (3).
        ParseCase{"AD abcdef", Kind::kRestore, "ab", "def"},
        ParseCase{"AD ab", Kind::kRestore, "ab", ""}, ParseCase{"AD", Kind::kRestore, "", ""},
        ParseCase{"ADX abcdef", Kind::kRestore, "abc", "ef"},
        // p counts characters, not bytes.
        ParseCase{"ADé abcdef", Kind::kRestore, "abc", "ef"},
        ParseCase{"AD /tmp/é dir/ x.z", Kind::kRestore, "/tmp/é dir/", "x.z"},
        // Testing and listing are split exactly as restoring, and are as case-sensitive.
        ParseCase{"AT C:\\My Data\\ x.z", Kind::kTest, "C:\\My Data\\", "x.z"},
        ParseCase{"AL C:\\My Data\\ x.z", Kind::kList, "C:\\My Data\\", "x.z"},
        ParseCase{"AT abcdef", Kind::kTest, "ab", "def"}, ParseCase{"AL", Kind::kList, "", ""},
        ParseCase{"ALX abcdef", Kind::kList, "abc", "ef"}, ParseCase{"at x y", Kind::kNone, "", ""},
        ParseCase{"Al x y", Kind::kNone, "", ""}));

TEST(ProcessCommandTextTest, JoinsWordsWithSingleSpaces) {
  VEK_SKIP_UNLESS_POSIX();
  const char* none[] = {"vekcompress"};
  const char* words[] = {"vekcompress", "AD", "/my dir/", "x.z"};
  const char* empty[] = {"vekcompress", "AC", ""};
  EXPECT_EQ(ProcessCommandText(1, none), "");
  EXPECT_EQ(ProcessCommandText(4, words), "AD /my dir/ x.z");
  EXPECT_EQ(ProcessCommandText(3, empty), "AC ");
}

// The built program, run from outside.
TEST(CommandLineProgramTest, UnrecognisedTextGivesUsageAndExitTwoAndTouchesNothing) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  for (const char* args : {"", "ac x/", "AX x/", "' AC' x/", "at ./ x.z", "al ./ x.z"}) {
    test::ProcessResult r = test::RunVekcompress(args, dir.path().string());
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err, UsageLine() + "\n") << args;
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// Help and version go to stdout with exit 0 and touch nothing; the version's first line is
// what scripts parse, and it names the codec this build packs with.
TEST(CommandLineProgramTest, HelpAndVersionGoToStdoutWithExitZero) {
  VEK_SKIP_UNLESS_POSIX();
  test::TempDir dir;
  const std::string version =
      std::string("vekcompress ") + ProgramVersion() + "\nblock codec: " + BlockCodecName() + "\n";
  struct Case {
    const char* args;
    std::string out;
  };
  for (const Case& c : {Case{"-h", HelpText()}, Case{"--help", HelpText()}, Case{"-V", version},
                        Case{"--version", version}}) {
    test::ProcessResult r = test::RunVekcompress(c.args, dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
  }
  EXPECT_EQ(HelpText().rfind(UsageLine() + "\n", 0), 0U);
  EXPECT_NE(HelpText().find("--version"), std::string::npos);
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace vek
