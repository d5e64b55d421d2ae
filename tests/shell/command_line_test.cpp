// SPDX-License-Identifier: MIT
// The command text is parsed into the right command, and the program answers unrecognised
// text with a usage line and exit status 2 without touching a file.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include "backend/stream_faults.h"
#include "codec/block_codec.h"
#include "format/messages.h"
#include "platform/process.h"
#include "shell/run.h"
#include "shell/version.h"
#include "support/case_table.h"
#include "support/test_support.h"

namespace vek {
namespace {

using Kind = Command::Kind;

struct ParseCase {
  const char* what;
  const char* text;
  Kind kind;
  const char* folder;
  const char* archive;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.what << ": \"" << c.text << '"';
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
        ParseCase{"empty", "", Kind::kNone, "", ""},
        ParseCase{"pack a Windows folder", "AC C:\\Data\\", Kind::kPack, "C:\\Data\\", ""},
        ParseCase{"pack a POSIX folder", "AC /srv/data/", Kind::kPack, "/srv/data/", ""},
        ParseCase{"pack without a folder", "AC", Kind::kPack, "", ""},
        ParseCase{"pack with text joined to the word", "ACC:\\Data\\", Kind::kPack, "", ""},
        ParseCase{"pack with a letter after the word", "ACX C:\\Data\\", Kind::kPack, "C:\\Data\\",
                  ""},
        ParseCase{"pack with nothing after the space", "AC ", Kind::kPack, "", ""},
        // Everything after the first space, spaces included.
        ParseCase{"pack keeps the folder's spaces", "AC a b ", Kind::kPack, "a b ", ""},
        ParseCase{"lower-case pack is no command", "ac C:\\Data\\", Kind::kNone, "", ""},
        ParseCase{"an unknown word", "AX C:\\Data\\", Kind::kNone, "", ""},
        ParseCase{"a space before the word", " AC C:\\Data\\", Kind::kNone, "", ""},
        ParseCase{"one letter", "A", Kind::kNone, "", ""},
        ParseCase{"an option", "-h", Kind::kNone, "", ""},
        ParseCase{"restore a folder and an archive", "AD C:\\Data\\ ArchiveData-20240305.z",
                  Kind::kRestore, "C:\\Data\\", "ArchiveData-20240305.z"},
        ParseCase{"restore a folder with a space", "AD C:\\My Data\\ x.z", Kind::kRestore,
                  "C:\\My Data\\", "x.z"},
        ParseCase{"restore an empty folder and an archive", "AD  x.z", Kind::kRestore, "", "x.z"},
        ParseCase{"restore a folder and an empty archive", "AD dir/ ", Kind::kRestore, "dir/", ""},
        ParseCase{"restore a non-ASCII folder with a space", "AD /tmp/é dir/ x.z", Kind::kRestore,
                  "/tmp/é dir/", "x.z"},
        // One word is the archive's path, its directory part the folder: nothing is dropped.
        ParseCase{"restore one word without a folder", "AD abcdef", Kind::kRestore, "", "abcdef"},
        ParseCase{"restore one absolute path", "AD /srv/data/ArchiveData-20261224.z",
                  Kind::kRestore, "/srv/data/", "ArchiveData-20261224.z"},
        ParseCase{"restore one relative path", "AD ../x/a.z", Kind::kRestore, "../x/", "a.z"},
        ParseCase{"restore one folder alone", "AD /srv/data/", Kind::kRestore, "/srv/data/", ""},
        ParseCase{"restore with a letter after the word", "ADX é/abcdef", Kind::kRestore, "é/",
                  "abcdef"},
        ParseCase{"restore with nothing after the space", "AD ", Kind::kRestore, "", ""},
        ParseCase{"restore without arguments", "AD", Kind::kRestore, "", ""},
        ParseCase{"restore with text joined to the word", "ADabc", Kind::kRestore, "", ""},
        // Testing and listing are split exactly as restoring, and are as case-sensitive.
        ParseCase{"test a folder and an archive", "AT C:\\My Data\\ x.z", Kind::kTest,
                  "C:\\My Data\\", "x.z"},
        ParseCase{"list a folder and an archive", "AL C:\\My Data\\ x.z", Kind::kList,
                  "C:\\My Data\\", "x.z"},
        ParseCase{"test one path", "AT /srv/data/a.z", Kind::kTest, "/srv/data/", "a.z"},
        ParseCase{"list one path", "AL /srv/data/a.z", Kind::kList, "/srv/data/", "a.z"},
        ParseCase{"recover a folder and an archive", "AR /srv/data/ a.z", Kind::kRecover,
                  "/srv/data/", "a.z"},
        ParseCase{"recover one path", "AR /srv/data/a.z", Kind::kRecover, "/srv/data/", "a.z"},
        ParseCase{"lower-case recover is no command", "ar x y", Kind::kNone, "", ""},
        ParseCase{"list without arguments", "AL", Kind::kList, "", ""},
        ParseCase{"lower-case test is no command", "at x y", Kind::kNone, "", ""},
        ParseCase{"mixed-case list is no command", "Al x y", Kind::kNone, "", ""}),
    test::NameFromWhat());

// One word in the forms Windows gives paths: a backslash divides the folder there only, and
// the folder and the name always join again to the word.
TEST(OneWordCommandTest, IsDividedAtTheSystemsLastSeparator) {
  struct Case {
    const char* word;
    const char* posixFolder;
    const char* windowsFolder;
  };
  for (const Case& c :
       {Case{R"(C:\x\a.z)", "", R"(C:\x\)"}, Case{R"(\\?\C:\x\a.z)", "", R"(\\?\C:\x\)"},
        Case{R"(\x\a.z)", "", R"(\x\)"}, Case{R"(\\server\share\a.z)", "", R"(\\server\share\)"},
        Case{"C:/x/a.z", "C:/x/", "C:/x/"}, Case{"C:a.z", "", "C:"},
        Case{"d:sub\\a.z", "", "d:sub\\"}}) {
    for (const char* command : {"AD", "AT", "AL", "AR"}) {
      Command parsed = ParseCommandText(std::string(command) + " " + c.word);
      EXPECT_EQ(parsed.folder, test::kPosix ? c.posixFolder : c.windowsFolder)
          << command << " " << c.word;
      EXPECT_EQ(parsed.folder + parsed.archiveName, c.word) << command << " " << c.word;
    }
  }
}

// The words the shell gave: one or two after a reading command are used as given, so a path
// with a space in one word is not divided at that space; any other words are joined and
// parsed as the one text.
TEST(ParseCommandWordsTest, UsesOneOrTwoWordsAsGiven) {
  struct Case {
    std::vector<std::string> words;
    Kind kind;
    const char* folder;
    const char* archive;
  };
  const Case cases[] = {
      {{"AD", "/srv/my data/ArchiveData-x.z"}, Kind::kRestore, "/srv/my data/", "ArchiveData-x.z"},
      {{"AT", "my data/x.z"}, Kind::kTest, "my data/", "x.z"},
      {{"AL", "a b.z"}, Kind::kList, "", "a b.z"},
      {{"AR", "/srv/my data/", "x y.z"}, Kind::kRecover, "/srv/my data/", "x y.z"},
      {{"AD", "", "x.z"}, Kind::kRestore, "", "x.z"},
      {{"ADX", "/a b/x.z"}, Kind::kRestore, "/a b/", "x.z"},
      // Three words or more: joined, divided at the last space.
      {{"AD", "/my", "dir/", "x.z"}, Kind::kRestore, "/my dir/", "x.z"},
      // A first word with a space in it: the one text.
      {{"AD /a", "b/x.z"}, Kind::kRestore, "/a", "b/x.z"},
      {{"AC", "/srv/my data/"}, Kind::kPack, "/srv/my data/", ""},
      {{"AC", "a", "b"}, Kind::kPack, "a b", ""},
      {{"ad", "x.z"}, Kind::kNone, "", ""},
  };
  for (const Case& c : cases) {
    const Command command = ParseCommandWords(c.words);
    const std::string shown = testing::PrintToString(c.words);
    EXPECT_EQ(command.kind, c.kind) << shown;
    EXPECT_EQ(command.folder, c.folder) << shown;
    EXPECT_EQ(command.archiveName, c.archive) << shown;
  }
}

// A text that cannot run names what is wrong and points at --help; a runnable one gets "".
TEST(UsageErrorTextTest, NamesTheWordOrTheMissingArchive) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c :
       {Case{"ad x.z", "unknown command 'ad'; try --help"},
        Case{"AX", "unknown command 'AX'; try --help"},
        Case{" AC x/", "unknown command ' AC'; try --help"},
        Case{test::kPosix ? "AD /data/" : "AD C:\\data\\", "missing archive after AD; try --help"},
        Case{"AL", "missing archive after AL; try --help"},
        Case{"AR dir/ ", "missing archive after AR; try --help"}, Case{"AD x.z", ""},
        Case{"AC", ""}, Case{"AT a/ b.z", ""}}) {
    EXPECT_EQ(UsageErrorText(c.text, ParseCommandText(c.text)), c.error) << c.text;
  }
}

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
  struct Case {
    const char* args;
    std::string err;
  };
  for (const Case& c : {Case{"", UsageLine() + "\n"},
                        Case{"ac x/", "vekcompress: unknown command 'ac'; try --help\n"},
                        Case{"AX x/", "vekcompress: unknown command 'AX'; try --help\n"},
                        Case{"' AC' x/", "vekcompress: unknown command ' AC'; try --help\n"},
                        Case{"at ./ x.z", "vekcompress: unknown command 'at'; try --help\n"},
                        Case{"AD ./", "vekcompress: missing archive after AD; try --help\n"},
                        Case{"AT", "vekcompress: missing archive after AT; try --help\n"}}) {
    test::ProcessResult r = test::RunVekcompress(c.args, dir.path().string());
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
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

namespace vek {
namespace {

// A failure thrown out of a command, which no procedure below the shell handles, is still
// shown and ends the run with exit status 1, for every command.
TEST(RunCommandTextTest, AFailureThrownOutOfACommandIsShownAndExitsOne) {
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"),
                   test::ArchiveWriter().Member("a.dat", test::Pattern(100, 1), true).bytes);
  for (const std::string& text :
       {"AC " + dir.prefix(), "AD " + dir.prefix() + " x.z", "AT " + dir.prefix() + " x.z",
        "AL " + dir.prefix() + " x.z", "AR " + dir.prefix() + " x.z"}) {
    test::NoticeCapture notices;
    test::StreamFaultReset reset;
    InjectOpenFault(1, StreamFault::kThrow);
    EXPECT_EQ(RunCommandText(text, 1), kExitFailed) << text;
    EXPECT_EQ(notices.notices(), std::vector<std::string>{"injected open failure"}) << text;
  }
}

// A reading command whose archive cannot be opened restores nothing and fails, recovering
// too: "fopen failed" and exit status 1.
TEST(RunCommandTextTest, AnArchiveThatCannotBeOpenedExitsOne) {
  test::TempDir dir;
  for (const char* command : {"AD", "AT", "AL", "AR"}) {
    test::NoticeCapture notices;
    EXPECT_EQ(RunCommandText(std::string(command) + " " + dir.prefix() + " missing.z", 1),
              kExitFailed)
        << command;
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveOpenError}) << command;
  }
}

}  // namespace
}  // namespace vek
