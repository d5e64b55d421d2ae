// SPDX-License-Identifier: MIT
// Completion in bash: a table of the words typed so far against what is offered, in a plain
// bash (--norc) with the completion file sourced, in a folder with two data folders; and keys
// typed into a real interactive bash with bash-completion loaded, under script(1).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

const std::string kCompletion =
    std::string(VEK_TEST_DATA_DIR) + "../../contrib/vekcompress.bash-completion";

struct CompletionCase {
  std::vector<std::string> words;  // COMP_WORDS; the last one is being completed
  std::vector<std::string> offered;
};

// Runs the completion function `function` on `words` (the last one is being completed) in a
// plain bash in `cwd`, and returns COMPREPLY sorted (bash sorts what it shows).
std::vector<std::string> Complete(const std::string& function,
                                  const std::vector<std::string>& words, const std::string& cwd) {
  std::string quoted;
  for (const std::string& w : words)
    quoted.append(" ").append(ShellQuote(w));
  const std::string script = "source " + ShellQuote(kCompletion) + " && COMP_WORDS=(" + quoted +
                             ") && COMP_CWORD=" + std::to_string(words.size() - 1) + " && " +
                             function + " && printf '%s\\n' \"${COMPREPLY[@]}\"";
  test::ProcessResult r = test::RunShell(
      "HOME=" + ShellQuote(cwd) + " bash --norc --noprofile -c " + ShellQuote(script), cwd);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> offered;
  std::size_t from = 0;
  for (std::size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1) {
    if (nl > from) offered.push_back(r.out.substr(from, nl - from));
  }
  std::sort(offered.begin(), offered.end());
  return offered;
}

// Commands, folders with their final /, and archive paths from the folder or absolute, every
// name quoted for the shell; folders whose names are shell code are offered as text, and
// nothing typed or offered is run.
TEST(CompletionTest, OffersQuotedCommandsFoldersAndArchivePathsAndRunsNothing) {
  VEK_SKIP_UNLESS_POSIX();
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  test::TempDir dir;
  fs::create_directories(dir.file("srv/data/sub"));
  fs::create_directories(dir.file("srv/dat2"));
  fs::create_directories(dir.file("check"));
  for (const char* odd : {"x;touch PWNED", "my data", "it's", "$(touch PWNED)", "a*b"})
    fs::create_directories(dir.file(odd));
  for (const char* name :
       {"ArchiveData-20261222.z", "ArchiveData-20261223.z", "other.z", "DatabaseArchive.dat"}) {
    test::WriteBytes(dir.file("srv/data/") + name, {1});
  }
  test::WriteBytes(dir.file("my data/ArchiveData-20261201.z"), {1});
  const std::vector<std::string> archives = {"ArchiveData-20261222.z", "ArchiveData-20261223.z"};
  const std::string abs = dir.prefix();
  const std::vector<CompletionCase> cases = {
      {{"vekcompress", ""}, {"--help", "--version", "AC", "AD", "AL", "AR", "AT"}},
      {{"vekcompress", "A"}, {"AC", "AD", "AL", "AR", "AT"}},
      // One word: the archive's path alone, through its folders.
      {{"vekcompress", "AR", "srv/data/A"},
       {"srv/data/ArchiveData-20261222.z", "srv/data/ArchiveData-20261223.z"}},
      {{"vekcompress", "AD", "srv/data/"},
       {"srv/data/ArchiveData-20261222.z", "srv/data/ArchiveData-20261223.z", "srv/data/sub/"}},
      {{"vekcompress", "AR", "check/", "../srv/data/ArchiveData-20261223"},
       {"../srv/data/ArchiveData-20261223.z"}},
      {{"vekcompress", "AT"}, {"AT"}},
      {{"vekcompress", "AD", "srv/da"}, {"srv/dat2/", "srv/data/"}},
      {{"vekcompress", "AC", "srv/data"}, {"srv/data"}},
      {{"vekcompress", "AC", "srv/data/"}, {"srv/data/sub"}},
      {{"vekcompress", "AT", "srv/data/", ""},
       {"ArchiveData-20261222.z", "ArchiveData-20261223.z", "sub/"}},
      {{"vekcompress", "AL", "srv/data/", "ArchiveData-20261223"}, {"ArchiveData-20261223.z"}},
      {{"vekcompress", "AD", "srv/data/", "x"}, {}},
      // The folder is the archive's prefix, as the program joins them: without its / there
      // is no archive to offer.
      {{"vekcompress", "AD", "srv/data", ""}, {}},
      {{"vekcompress", "AC", "srv/data/", ""}, {}},
      {{"vekcompress", "XX", ""}, {}},
      {{"vekcompress", "AD", "srv/data/", "ArchiveData-20261222.z", ""}, {}},
      // Names that are shell code, spaces, quotes and globs come back as they are, for readline
      // to quote where they are typed (compopt -o filenames), which also marks a folder's /.
      {{"vekcompress", "AC", "x"}, {"x;touch PWNED"}},
      {{"vekcompress", "AC", "x\\;t"}, {"x;touch PWNED"}},
      {{"vekcompress", "AC", "$"}, {"$(touch PWNED)"}},
      {{"vekcompress", "AC", "my"}, {"my data"}},
      {{"vekcompress", "AC", "\"my d"}, {"my data"}},
      {{"vekcompress", "AC", "it"}, {"it's"}},
      {{"vekcompress", "AC", "'it'\\''"}, {"it's"}},
      {{"vekcompress", "AC", "a*"}, {"a*b"}},
      {{"vekcompress", "AC", "~/sr"}, {"~/srv"}},
      {{"vekcompress", "AT", "my\\ data/", ""}, {"ArchiveData-20261201.z"}},
      // Archive paths relative to the folder, and absolute ones.
      {{"vekcompress", "AD", "check/", "../s"}, {"../srv/"}},
      {{"vekcompress", "AD", "check/", "../srv/data/A"},
       {"../srv/data/ArchiveData-20261222.z", "../srv/data/ArchiveData-20261223.z"}},
      {{"vekcompress", "AD", "check/", "../my"}, {"../my data/"}},
      {{"vekcompress", "AD", "check/", "../my\\ data/"}, {"../my data/ArchiveData-20261201.z"}},
      {{"vekcompress", "AD", "check/", abs + "srv/data/ArchiveData-20261222"},
       {abs + "srv/data/ArchiveData-20261222.z"}},
  };
  for (const CompletionCase& c : cases) {
    EXPECT_EQ(Complete("_vekcompress", c.words, dir.path().string()), c.offered) << c.words.back();
  }
  const std::vector<CompletionCase> nightly = {
      {{"vekcompress-nightly", "-"}, {"--help", "-c", "-h", "-k", "-v"}},
      {{"vekcompress-nightly", "-k", ""}, {}},
      {{"vekcompress-nightly", "-c", "my"}, {"my data"}},
      {{"vekcompress-nightly", "-k", "3", "srv/"}, {"srv/dat2", "srv/data"}},
      {{"vekcompress-nightly", "x"}, {"x;touch PWNED"}},
  };
  for (const CompletionCase& c : nightly) {
    EXPECT_EQ(Complete("_vekcompress_nightly", c.words, dir.path().string()), c.offered)
        << c.words.back();
  }
  EXPECT_FALSE(fs::exists(dir.file("PWNED")));
  test::ProcessResult r =
      test::RunShell("bash --norc --noprofile -c " +
                         ShellQuote("source " + ShellQuote(kCompletion) + " && complete -p"),
                     dir.path().string());
  EXPECT_EQ(r.out,
            "complete -F _vekcompress vekcompress\ncomplete -F _vekcompress_nightly "
            "vekcompress-nightly\n");
}

// Tab in a real interactive bash with bash-completion loaded: inside an open " or ', outside
// quotes, and on names holding spaces, quotes, semicolons and colons, each line completes to
// the word the command then gets (the commands here print their words), and nothing that was
// typed or offered runs.
TEST(CompletionTest, TabInARealBashCompletesInsideAndOutsideQuotesAndRunsNothing) {
  VEK_SKIP_UNLESS_POSIX();
  const std::string helpers = "/usr/share/bash-completion/bash_completion";
  if (std::system(("test -r " + helpers + " && command -v script >/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no bash-completion or script";
  }
  test::TempDir dir;
  for (const char* odd : {"my data", "it's", "x;touch PWNED", "a:b", "$(touch PWNED)"})
    fs::create_directories(dir.file(odd));
  fs::create_directories(dir.file("srv/data"));
  test::WriteBytes(dir.file("srv/data/ArchiveData-20261222.z"), {1});
  test::WriteBytes(
      dir.file("rc"),
      test::ToBytes("PS1='$ '\nsource " + helpers + "\nsource " + ShellQuote(kCompletion) +
                    "\nvekcompress-nightly() { printf '<%s>' \"$@\"; echo; }\n"
                    "vekcompress() { printf '<%s>' \"$@\"; echo; }\n"));
  struct Case {
    const char* typed;  // before the Tab
    const char* words;  // what the command got
  };
  const Case cases[] = {
      {"vekcompress-nightly \"my d", "<my data/>"},
      {"vekcompress-nightly 'it", "<it's/>"},
      {"vekcompress-nightly my", "<my data/>"},
      {"vekcompress-nightly -c x", "<-c><x;touch PWNED/>"},
      {"vekcompress-nightly a:", "<a:b/>"},
      {"vekcompress-nightly \"a:", "<a:b/>"},
      {"vekcompress-nightly -k 3 a", "<-k><3><a:b/>"},
      {"vekcompress-nightly \\$", "<$(touch PWNED)/>"},
      {"vekcompress AT srv/data/Ar", "<AT><srv/data/ArchiveData-20261222.z>"},
      {"vekcompress AC \"my", "<AC><my data/>"},
  };
  std::string keys;
  std::string expected;
  for (const Case& c : cases) {
    keys += std::string(c.typed) + "\t\n";
    expected += std::string(c.words) + "\n";
  }
  keys += "exit\n";
  test::WriteBytes(dir.file("keys"), test::ToBytes(keys));
  const test::ProcessResult r = test::RunShell(
      "HOME=" + ShellQuote(dir.prefix()) +
          " timeout 30 script -qfec 'bash --rcfile rc --noprofile -i' /dev/null <keys",
      dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string got;
  std::size_t from = 0;
  for (std::size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string line = r.out.substr(from, nl - from);
    // What the terminal shows last on the line: after the carriage return that ends any
    // escape sequence of the prompt before it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const std::size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    if (!line.empty() && line.front() == '<') got += line + "\n";
  }
  EXPECT_EQ(got, expected) << r.out;
  EXPECT_FALSE(fs::exists(dir.file("PWNED")));
}

}  // namespace
}  // namespace vek
