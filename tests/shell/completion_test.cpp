// SPDX-License-Identifier: MIT
// Completion in bash: a table of the words typed so far against what is offered, in a plain
// bash (--norc) with the completion file sourced, in a folder with two data folders.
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

TEST(CompletionTest, OffersCommandsFoldersWithTheirSlashAndTheFoldersArchives) {
  VEK_SKIP_UNLESS_POSIX();
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  test::TempDir dir;
  fs::create_directories(dir.file("srv/data/sub"));
  fs::create_directories(dir.file("srv/dat2"));
  for (const char* name :
       {"ArchiveData-20261222.z", "ArchiveData-20261223.z", "other.z", "DatabaseArchive.dat"}) {
    test::WriteBytes(dir.file("srv/data/") + name, {1});
  }
  const std::vector<std::string> archives = {"ArchiveData-20261222.z", "ArchiveData-20261223.z"};
  const std::vector<CompletionCase> cases = {
      {{"vekcompress", ""}, {"--help", "--version", "AC", "AD", "AL", "AT"}},
      {{"vekcompress", "A"}, {"AC", "AD", "AL", "AT"}},
      {{"vekcompress", "AT"}, {"AT"}},
      {{"vekcompress", "AD", "srv/da"}, {"srv/dat2/", "srv/data/"}},
      {{"vekcompress", "AC", "srv/data"}, {"srv/data/"}},
      {{"vekcompress", "AC", "srv/data/"}, {"srv/data/sub/"}},
      {{"vekcompress", "AT", "srv/data/", ""}, archives},
      {{"vekcompress", "AL", "srv/data/", "ArchiveData-20261223"}, {"ArchiveData-20261223.z"}},
      {{"vekcompress", "AD", "srv/data/", "x"}, {}},
      // The folder is the archive's prefix, as the program joins them: without its / there
      // is no archive to offer.
      {{"vekcompress", "AD", "srv/data", ""}, {}},
      {{"vekcompress", "AC", "srv/data/", ""}, {}},
      {{"vekcompress", "XX", ""}, {}},
      {{"vekcompress", "AD", "srv/data/", "ArchiveData-20261222.z", ""}, {}},
  };
  for (const CompletionCase& c : cases) {
    std::string words;
    for (const std::string& w : c.words)
      words.append(" ").append(ShellQuote(w));
    const std::string script = "source " + ShellQuote(kCompletion) + " && COMP_WORDS=(" + words +
                               ") && COMP_CWORD=" + std::to_string(c.words.size() - 1) +
                               " && _vekcompress && printf '%s\\n' \"${COMPREPLY[@]}\"";
    test::ProcessResult r =
        test::RunShell("bash --norc --noprofile -c " + ShellQuote(script), dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> offered;
    std::size_t from = 0;
    for (std::size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1) {
      if (nl > from) offered.push_back(r.out.substr(from, nl - from));
    }
    // Bash sorts what it shows; the order the function gives does not matter.
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, c.offered) << words;
  }
  test::ProcessResult r = test::RunShell(
      "bash --norc --noprofile -c " +
          ShellQuote("source " + ShellQuote(kCompletion) + " && complete -p vekcompress"),
      dir.path().string());
  EXPECT_EQ(r.out, "complete -F _vekcompress vekcompress\n");
}

}  // namespace
}  // namespace vek
