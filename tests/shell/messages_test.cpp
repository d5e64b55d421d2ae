// SPDX-License-Identifier: MIT
// What a user sees on stderr when a command fails: each message on its own first line, then
// the path it is about with the system's reason, a hint when the folder lacks its final
// separator, or where in the archive the damage is. One table of command text and folder
// state against the exact lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>

#include "support/case_table.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// The rows in Cases() fill these fields by position, so a row that sets onFullDisk must spell out
// asNobody before it, as "a full disk" does with false, true. Rows that stop after lines get false
// for both.
struct MessageCase {
  const char* what;
  // Runs in the test's own process, so as root when the tests are root, before any change of user
  // for the program.
  std::function<void(const test::TempDir&)> setup;
  std::string args;                // "{d}" stands for the scratch folder, without its final '/'
  std::vector<std::string> lines;  // "{d}" as above, "{date}" today, "{tmp}" a temporary name
  bool asNobody = false;           // run as uid 65534 when root (an unreadable file, a folder
                                   // without permission)
  bool onFullDisk = false;         // run with {d}/full a tmpfs of 128 KiB (needs root)
};

// googletest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a failing case would be printed as raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.what;
}

// `archive` is the day's archive name, "ArchiveData-<date>.z", whose date fills "{date}".
std::string Fill(std::string text, const std::string& dir, const std::string& archive) {
  // Takes the eight characters after the first '-': "ArchiveData-20261223.z" gives "20261223".
  const std::string date = archive.substr(archive.find('-') + 1, 8);
  // The closing brace is part of each key, so "{d}" does not match the start of "{date}". "{tmp}"
  // passes through untouched for LinePattern to handle.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{d}", dir}, {"{date}", date}}) {
    // The search starts again from the beginning after each replacement, so a value must not
    // contain its own key, or the loop would not end.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

// The expected line as a pattern: everything literal but the temporary file's random name.
std::regex LinePattern(const std::string& line) {
  // Lists the characters with a meaning in an ECMAScript pattern. Paths and messages hold several
  // of them, such as '.', '?' and the parentheses around a member's name.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement, "$&" is the matched character and the backslash before it is literal, so
  // "bad.z" becomes "bad\.z".
  std::string escaped = std::regex_replace(line, special, R"(\$&)");
  // The line is already escaped here, so the placeholder has to be looked for in its escaped form.
  // Putting the name's pattern in before the escaping would turn its brackets and repeat count
  // into literal text.
  const std::string tmp = R"(\{tmp\})";
  for (std::size_t at; (at = escaped.find(tmp)) != std::string::npos;)
    escaped.replace(at, tmp.size(), R"(\.vekcompress-[0-9a-f]{12}\.tmp)");
  return std::regex(escaped);
}

// A final newline does not add an empty line: "a\nb\n" gives two entries and "a\n\nb" gives three,
// the middle one empty. Empty text gives none, so the count compared in the test is that of the
// lines really printed.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(text.substr(from, nl - from));
  // Keeps a last line that has no newline, so that cut-off output still counts and is compared.
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// `folder` comes without a final '/', since the file names are joined with one here. Missing
// parent folders are created too.
void WriteDataFolder(const std::string& folder) {
  fs::create_directories(folder);
  test::WriteBytes(folder + "/DatabaseArchive.dat", test::Pattern(100000, 1));
  test::WriteBytes(folder + "/CableBoxArchive1.dat", test::Pattern(1000, 2));
}

// A two-member archive whose second member's first block does not inflate.
void WriteDamagedArchive(const test::TempDir& dir) {
  // The first member is sound, so reading gets as far as the second, which is why the expected
  // message says member 2. The first Long, 50, equals the number of raw bytes that follow, so the
  // block is complete in length and only its content is bad.
  test::WriteBytes(dir.file("bad.z"),
                   test::ArchiveWriter()
                       .Member("DatabaseArchive.dat", test::Pattern(10, 1), false)
                       .Marker(LastMemberMarker)
                       .Name("VekArchive.cnf")
                       .Long(50)
                       .Long(100)
                       .Raw(test::Bytes(50, 0xAB))
                       .bytes);
}

// googletest calls this while it registers the tests, before any scratch folder exists. That is
// why the rows hold placeholders and setup functions rather than real paths.
std::vector<MessageCase> Cases() {
  const auto data = [](const test::TempDir& d) { WriteDataFolder(d.file("data")); };
  const auto nothing = [](const test::TempDir&) {};
  // The damaged member begins after the first: marker, name field, one block and its data.
  const std::size_t firstMember =
      test::ArchiveWriter().Member("DatabaseArchive.dat", test::Pattern(10, 1), false).bytes.size();
  // Adds what WriteDamagedArchive puts before the raw bytes: 4 for the marker, 15 for the name
  // field (one more than the 14 characters of "VekArchive.cnf") and 8 for the two Longs. The sum,
  // 27 past the first member, is the offset of the first 0xAB byte. The first member here must be
  // built with the same arguments as there, or the expected offset drifts.
  const std::string damagedAt = std::to_string(firstMember + 4 + 15 + 8);
  std::vector<MessageCase> cases = {
      {"restore from a folder without its /",
       data,
       "AD {d}/data ArchiveData-20261223.z",
       {"vekcompress: fopen failed",
        "vekcompress: {d}/dataArchiveData-20261223.z: No such file or directory",
        "vekcompress: hint: {d}/data is a folder; did you mean {d}/data/ ?"}},
      {"test from a folder without its /",
       data,
       "AT {d}/data ArchiveData-20261223.z",
       {"vekcompress: fopen failed",
        "vekcompress: {d}/dataArchiveData-20261223.z: No such file or directory",
        "vekcompress: hint: {d}/data is a folder; did you mean {d}/data/ ?"}},
      {"list from a folder without its /",
       data,
       "AL {d}/data ArchiveData-20261223.z",
       {"vekcompress: fopen failed",
        "vekcompress: {d}/dataArchiveData-20261223.z: No such file or directory",
        "vekcompress: hint: {d}/data is a folder; did you mean {d}/data/ ?"}},
      {"pack a folder without its /",
       data,
       "AC {d}/data",
       {"vekcompress: No data file found, looked for {d}/dataDatabaseArchive.dat",
        "vekcompress: hint: {d}/data is a folder; did you mean {d}/data/ ?",
        "vekcompress: {d}/dataArchiveData-{date}.z: not stored; there was none"}},
      {"restore a missing archive",
       nothing,
       "AD {d}/ ArchiveData-20261223.z",
       {"vekcompress: fopen failed",
        "vekcompress: {d}/ArchiveData-20261223.z: No such file or directory"}},
      {"pack into a folder that does not exist",
       nothing,
       "AC {d}/missing/",
       {"vekcompress: Couldn't open the archive {d}/missing/ArchiveData-{date}.z",
        "vekcompress: {d}/missing/ArchiveData-{date}.z: No such file or directory",
        "vekcompress: {d}/missing/ArchiveData-{date}.z: not stored; there was none"}},
      {"pack into a folder without permission",
       [](const test::TempDir& d) {
         // The files have to be written before the folder loses its write bits, since an ordinary
         // user could not create them afterwards.
         WriteDataFolder(d.file("data"));
         // Read and search permission stay, so the data files can still be found and creating the
         // archive is the step that fails.
         fs::permissions(d.file("data"), fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
       },
       "AC {d}/data/",
       {"vekcompress: Couldn't open the archive {d}/data/ArchiveData-{date}.z",
        "vekcompress: {d}/data/ArchiveData-{date}.z: Permission denied",
        "vekcompress: {d}/data/ArchiveData-{date}.z: not stored; there was none"},
       true},
      {"restore into a folder without permission",
       [](const test::TempDir& d) {
         // The archive lies outside "ro" and is reached as ../bad.z. The restore already fails on
         // creating the first member's file, so the damage in the second does not show in the
         // expected lines.
         WriteDamagedArchive(d);
         fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
         fs::create_directory(d.file("ro"));
         // An ordinary user owns this folder and meets the owner bits, while uid 65534 started
         // from root meets those for others. Both sets lack write permission.
         fs::permissions(d.file("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
       },
       "AD {d}/ro/ ../bad.z",
       {"vekcompress: Can't open archive file",
        "vekcompress: {d}/ro/DatabaseArchive.dat: Permission denied",
        "vekcompress: UnCompressStreamIntoFiles failed"},
       true},
      {"an unreadable data file",
       [](const test::TempDir& d) {
         WriteDataFolder(d.file("data"));
         fs::permissions(d.file("data") + "/DatabaseArchive.dat", fs::perms::none);
         // The folder is opened to all so that uid 65534 can create the archive in it; the one
         // obstacle left is the unreadable file. The other data file can still be packed, so no
         // "not stored" line is expected, though the exit status is 1 all the same.
         fs::permissions(d.file("data"), fs::perms::all);
       },
       "AC {d}/data/",
       {"vekcompress: Error reading archive input file.",
        "vekcompress: {d}/data/DatabaseArchive.dat: left out of the archive: Permission denied"},
       true},
      {"a dangling link at a data file's name",
       [](const test::TempDir& d) {
         WriteDataFolder(d.file("data"));
         // The link's target is never created. The two ordinary data files beside it remain to be
         // packed.
         fs::create_symlink(d.file("nowhere"), d.file("data") + "/ModelData.dat");
       },
       "AC {d}/data/",
       {"vekcompress: Error reading archive input file.",
        "vekcompress: {d}/data/ModelData.dat: left out of the archive: not a regular file"}},
      {"a socket at a data file's name",
       [](const test::TempDir& d) {
         WriteDataFolder(d.file("data"));
         // The socket is bound by a relative name from inside the scratch folder because the
         // system limits a socket path to roughly a hundred bytes. Its entry stays in the folder
         // after perl exits.
         ASSERT_EQ(test::RunShell("perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => "
                                  "SOCK_STREAM(), Local => $ARGV[0], Listen => 1) or die' "
                                  "data/ModelData.dat",
                                  d.path().string())
                       .exitCode,
                   0);
       },
       "AC {d}/data/",
       {"vekcompress: Error reading archive input file.",
        "vekcompress: {d}/data/ModelData.dat: left out of the archive: not a regular file"}},
      {"a lock file that cannot be opened",
       [](const test::TempDir& d) {
         WriteDataFolder(d.file("data"));
         // With the folder writable for uid 65534, the lock file's own permissions are what stops
         // the run.
         fs::permissions(d.file("data"), fs::perms::all);
         test::WriteBytes(d.file("data") + "/.vekcompress.lock", {});
         // What a killed run of another user leaves (as root, run as another user here): a
         // lock file that this run may not open.
         fs::permissions(d.file("data") + "/.vekcompress.lock", fs::perms::none);
       },
       "AC {d}/data/",
       {"vekcompress: Error writing compressed archive.",
        "vekcompress: {d}/data/.vekcompress.lock: cannot open the lock file: Permission denied; "
        "remove it if no run is going on",
        "vekcompress: {d}/data/ArchiveData-{date}.z: not stored; there was none"},
       true},
      {"a full disk",
       nothing,
       "AC full/",
       {"vekcompress: Error writing compressed archive.",
        "vekcompress: full/DatabaseArchive.dat: left out of the archive: No space left on device",
        "vekcompress: full/ArchiveData-{date}.z: not stored; there was none"},
       false,
       true},
      {"a damaged block",
       [](const test::TempDir& d) { WriteDamagedArchive(d); },
       "AT {d}/ bad.z",
       {"vekcompress: Error reading archive file",
        "vekcompress: {d}/bad.z: member 2 (VekArchive.cnf), byte " + damagedAt +
            ": the data does not inflate",
        "vekcompress: UnCompressStreamIntoFiles failed"}},
  };
  return cases;
}

class MessagesTest : public ::testing::TestWithParam<MessageCase> {};

// Each row gets a fresh scratch folder, its setup, an optional launcher and one run of the
// program. The exit status, the number of stderr lines and each line in full are then checked, so
// an extra or missing line fails the test as well.
TEST_P(MessagesTest, ShowsTheMessageThenWhatAndWhy) {
  VEK_SKIP_UNLESS_POSIX();
  const MessageCase& c = GetParam();
  // Without root, an asNobody row runs as the current user, for whom permission bits already
  // count.
  const bool root = test::RunningAsRoot();
  if (c.onFullDisk && !root) GTEST_SKIP() << "mounting a small tmpfs needs root";
  test::OnOneDay([&](const std::string& archive) {
    test::TempDir dir;
    c.setup(dir);
    std::string launcher;
    if (c.asNobody && root) {
      // Root reads and writes past permission bits: the unprivileged user meets them.
      fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
      // Clearing the supplementary groups keeps root's groups from granting access through a
      // file's group bits.
      launcher = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    // The last "sh" of the launcher becomes $0 of the inline script, and the program's command
    // line after it becomes "$@". The ';' before exec matters: head fails once the tmpfs is full,
    // and the program must run regardless. head's own complaint is discarded because it would
    // otherwise count among the stderr lines.
    if (c.onFullDisk) {
      fs::create_directory(dir.file("full"));
      // A data file larger than the file system that is to hold its archive.
      launcher =
          "unshare -m sh -c 'mount -t tmpfs -o size=128k none full && head -c 400000 /dev/urandom "
          ">full/DatabaseArchive.dat 2>/dev/null; exec \"$@\"' sh";
      if (test::RunShell("unshare -m true", dir.path().string()).exitCode != 0)
        GTEST_SKIP() << "no mount namespace here";
    }
    // Serves both as the value of "{d}" and as the working directory, which relative arguments
    // such as "AC full/" depend on.
    const std::string d = dir.path().string();
    test::ProcessResult r = test::RunVekcompress(Fill(c.args, d, archive), d, launcher);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> seen = SplitLines(r.err);
    // Has to be fatal, since the loop below uses the same index for both lists.
    ASSERT_EQ(seen.size(), c.lines.size()) << r.err;
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_TRUE(std::regex_match(seen[i], LinePattern(Fill(c.lines[i], d, archive)))) << seen[i];
    // A failed run must also clean up after itself, whichever step it failed at.
    EXPECT_FALSE(dir.HasTemporaryFile());
  });
}

// googletest needs distinct test names within a suite, so a new row needs its own `what` text.
INSTANTIATE_TEST_SUITE_P(Table, MessagesTest, ::testing::ValuesIn(Cases()), test::NameFromWhat());

}  // namespace
}  // namespace vek
