// SPDX-License-Identifier: MIT
// Restoring, testing and listing give one verdict on every archive: each row of one table (an
// archive and the state of the folder it goes to) runs through all three, and testing passes
// exactly when restoring brings back every member, with the same messages in the same order;
// listing shows the lines of the members before the one restoring refuses, then restoring's
// messages, and ignores only the folder's state and the damage inside compressed data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "format/messages.h"
#include "pipeline/worker_pool.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "restore/archive_lister.h"
#include "restore/archive_recoverer.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "support/case_table.h"
#include "support/damage_cases.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ArchiveWriter;
using test::Bytes;

// What the folder the members go to looks like before any command runs.
enum class Folder {
  kPresent,  // the folder "out/" exists
  kMissing,  // nothing is at "out"
  kAFile,    // a regular file is at "out"
};

struct VerdictCase {
  Folder folder = Folder::kPresent;
  // The archive after its first member, "first.dat", which is sound.
  Bytes victim;
  // Restoring's messages, which testing must show too (none: the archive restores whole).
  std::vector<std::string> messages;
  // Listing ignores the folder's state and the damage inside compressed data: it then lists
  // every member and shows nothing.
  bool listsWhole = false;
  // Made in the folder before the commands run, when it is present.
  std::function<void(const std::string& folder)> prepare;
  // The archive "x.z" lies in the folder the members go to (the folder text "out/"), not
  // beside it.
  bool archiveInFolder = false;
  // When set, a detail line every command that refuses the member shows.
  std::string detail;
  // When set, how many members every command warns of as none of the data files' names.
  int nameWarnings = -1;
};

using VerdictRow = test::LazyCase<VerdictCase>;

const std::vector<std::string> kCantOpenThenFailed = {kOutputOpenError, kMemberFailed};
const std::vector<std::string> kReadThenFailed = {kArchiveReadError, kMemberFailed};

Bytes LastMember(const std::string& ansiName) {
  return ArchiveWriter().Member(ansiName, test::Pattern(300, 7), true).bytes;
}

// A row whose archive ends with the member `ansiName`, marked last, of 300 bytes.
VerdictRow NamedRow(std::string what, Folder folder, std::string ansiName,
                    std::vector<std::string> messages, bool listsWhole,
                    std::function<void(const std::string& folder)> prepare = nullptr) {
  return {std::move(what), [=] {
            return VerdictCase{folder, LastMember(ansiName), messages, listsWhole, prepare, false,
                               ""};
          }};
}

std::vector<VerdictRow> VerdictCases() {
  std::vector<VerdictRow> cases = {
      NamedRow("sound, folder present", Folder::kPresent, "victim.dat", {}, true),
      NamedRow("folder missing", Folder::kMissing, "victim.dat", kCantOpenThenFailed, true),
      NamedRow("a file where the folder belongs", Folder::kAFile, "victim.dat", kCantOpenThenFailed,
               true),
      NamedRow("a directory where the file belongs", Folder::kPresent, "victim.dat",
               kCantOpenThenFailed, true,
               [](const std::string& folder) {
                 fs::create_directory(test::Utf8Path(folder + "victim.dat"));
               }),
      NamedRow("named like a temporary file of the program", Folder::kPresent,
               ".vekcompress-0123456789ab.tmp", kReadThenFailed, false),
      NamedRow("name of 255 bytes", Folder::kPresent, std::string(255, 'n'), {}, true),
      NamedRow("name of 256 bytes, over the folder's limit", Folder::kPresent,
               std::string(256, 'n'), kCantOpenThenFailed, false),
      NamedRow("name over the limit, folder missing", Folder::kMissing, std::string(256, 'n'),
               kCantOpenThenFailed, false),
  };
  // No two members land on one file: a second "first.dat" is refused everywhere, one that
  // differs only in case where the system compares names without regard to case.
  cases.push_back(NamedRow("the first member's name again", Folder::kPresent, "first.dat",
                           kCantOpenThenFailed, false));
  cases.push_back(NamedRow("the first member's name in other case", Folder::kPresent, "FIRST.DAT",
                           test::kPosix ? std::vector<std::string>{} : kCantOpenThenFailed,
                           test::kPosix));
  // Names Windows refuses or takes for devices are plain files elsewhere; each command says
  // the same of them.
  for (const char* name : {"CON", "aux.z", "NUL .txt", "COM1.dat", "a<b", "a?", "a.", "a "}) {
    cases.push_back(NamedRow(std::string("Windows name ") + name, Folder::kPresent, name,
                             test::kPosix ? std::vector<std::string>{} : kCantOpenThenFailed,
                             test::kPosix));
  }
  // Where the folder's file system counts bytes. Windows asks the volume, which counts UTF-16
  // units (the 256-byte row above is 256 of them); wine reports 255 units for a Linux folder
  // that holds 255 bytes, so these rows would only measure that report there.
  if (test::kPosix && AnsiCodePage() == 1252) {
    // 128 bytes in the archive, 256 bytes of UTF-8 in the folder: the folder's bytes count.
    cases.push_back(NamedRow("128 e-acute, 256 bytes in the folder", Folder::kPresent,
                             std::string(128, '\xE9'), kCantOpenThenFailed, false));
    cases.push_back(NamedRow("127 e-acute, 254 bytes in the folder", Folder::kPresent,
                             std::string(127, '\xE9'), {}, true));
  }
  // The first member's name is none of the data files'; a data name with one bit flipped is
  // another: each command warns of each such member and restores, tests or lists it.
  for (const auto& [name, warned] : {std::pair{"ModelData.dat", 1}, {"MoDelData.dat", 2}}) {
    cases.push_back(
        {std::string("named ") + name, [name, warned] {
           return VerdictCase{
               Folder::kPresent, LastMember(name), {}, true, nullptr, false, "", warned};
         }});
  }
  // A member that would replace the archive being read, whatever name leads to it, or the
  // folder's lock file is refused by every command.
  auto inUse = [&cases](std::string what, std::string name, bool refused, std::string detail,
                        std::function<void(const std::string& folder)> prepare = nullptr) {
    cases.push_back({std::move(what), [=] {
                       return VerdictCase{
                           Folder::kPresent,
                           LastMember(name),
                           refused ? kCantOpenThenFailed : std::vector<std::string>{},
                           !refused,
                           prepare,
                           true,
                           refused ? detail : std::string()};
                     }});
  };
  const std::string archive = "it would replace the archive being read";
  inUse("named like the archive", "x.z", true, archive);
  inUse("named like the archive in other case", "X.Z", !test::kPosix, archive);
  inUse("a hard link to the archive", "link.z", true, archive, [](const std::string& folder) {
    fs::create_hard_link(test::Utf8Path(folder + "x.z"), test::Utf8Path(folder + "link.z"));
  });
  if (test::kPosix) {
    // The archive's own name is a link to the file read: the link would be replaced.
    inUse("named like the archive, which is a symbolic link", "x.z", true, archive,
          [](const std::string& folder) {
            fs::rename(test::Utf8Path(folder + "x.z"), test::Utf8Path(folder + "real.z"));
            fs::create_symlink("real.z", test::Utf8Path(folder + "x.z"));
          });
  }
  inUse("named like the folder's lock file", ".vekcompress.lock", true,
        "it would replace the folder's lock file");
  for (const test::DamageRow& d : test::DamageCases()) {
    cases.push_back({"damage, " + d.what(), [d] {
                       const test::DamageCase& damage = d.get();
                       return VerdictCase{Folder::kPresent,
                                          damage.victim,
                                          damage.messages,
                                          damage.listedRaw.has_value(),
                                          nullptr,
                                          false,
                                          ""};
                     }});
  }
  return cases;
}

struct Outcome {
  bool sound = false;
  std::vector<std::string> notices;
  std::vector<std::string> noticeLines;
  std::vector<std::string> nameWarnings;
  std::string lines;
};

// The regular files in `dir`/out with their bytes.
std::map<std::string, Bytes> FilesInOut(const test::TempDir& dir) {
  std::map<std::string, Bytes> files;
  if (!fs::is_directory(dir.path() / "out")) return files;
  for (const auto& e : fs::directory_iterator(dir.path() / "out")) {
    const std::string name = test::Utf8Name(e.path());
    if (e.is_regular_file()) files[name] = test::ReadBytes(dir.file("out/" + name));
  }
  return files;
}

class VerdictTest : public ::testing::TestWithParam<VerdictRow> {
 protected:
  // A scratch folder holding the archive "outx.z", which the folder text "out" names, and the
  // folder "out/" itself as the row wants it; or the archive "out/x.z" in that folder.
  void Prepare(test::TempDir& dir) const {
    const VerdictCase& c = GetParam().get();
    if (c.folder == Folder::kPresent) fs::create_directory(dir.path() / "out");
    test::WriteBytes(dir.file(c.archiveInFolder ? "out/x.z" : "outx.z"), Archive());
    if (c.folder == Folder::kAFile) test::WriteBytes(dir.file("out"), test::ToBytes("a file"));
    if (c.prepare && c.folder == Folder::kPresent) c.prepare(dir.file("out/"));
  }
  // The folder text the commands are given.
  static std::string FolderText(const test::TempDir& dir) {
    return dir.file(GetParam().get().archiveInFolder ? "out/" : "out");
  }
  Bytes Archive() const {
    Bytes archive = ArchiveWriter().Member("first.dat", test::Pattern(70000, 1), false).bytes;
    const Bytes& victim = GetParam().get().victim;
    archive.insert(archive.end(), victim.begin(), victim.end());
    return archive;
  }
};

TEST_P(VerdictTest, RestoreTestAndListAgree) {
  const VerdictCase& c = GetParam().get();
  WorkerPool pool(3);

  test::TempDir tested;
  Prepare(tested);
  const test::FolderState before = test::Snapshot(tested);
  const std::map<std::string, Bytes> beforeInOut = FilesInOut(tested);
  Outcome testing;
  {
    test::NoticeCapture notices;
    testing.sound = TestArchive(FolderText(tested), "x.z", pool).ok;
    testing.notices = notices.notices();
    testing.noticeLines = notices.lines();
    testing.nameWarnings = notices.nameWarnings();
  }
  EXPECT_TRUE(test::Snapshot(tested) == before) << "testing wrote something";
  EXPECT_TRUE(FilesInOut(tested) == beforeInOut) << "testing wrote something";

  test::TempDir restored;
  Prepare(restored);
  Outcome restoring;
  {
    test::NoticeCapture notices;
    restoring.sound = UnCompressArchive(FolderText(restored), "x.z", pool).ok;
    restoring.notices = notices.notices();
    restoring.noticeLines = notices.lines();
    restoring.nameWarnings = notices.nameWarnings();
  }

  test::TempDir listed;
  Prepare(listed);
  Outcome listing;
  {
    test::NoticeCapture notices;
    listing.sound = ListArchive(
                        FolderText(listed), "x.z",
                        [&listing](const std::string& line) {
                          listing.lines += line;
                          return true;
                        },
                        false)
                        .ok;
    listing.notices = notices.notices();
    listing.noticeLines = notices.lines();
    listing.nameWarnings = notices.nameWarnings();
  }

  EXPECT_EQ(restoring.notices, c.messages);
  // Every command warns of the same members (listing, which ignores the folder's state, of
  // those after a member that a missing folder refuses too).
  auto named = [](const Outcome& o, std::size_t count) {
    std::vector<std::string> members;
    for (std::size_t i = 0; i < o.nameWarnings.size() && i < count; ++i)
      members.push_back(o.nameWarnings[i].substr(o.nameWarnings[i].find(": member ")));
    return members;
  };
  const std::size_t all = std::string::npos;
  EXPECT_EQ(named(testing, all), named(restoring, all));
  EXPECT_EQ(named(listing, c.folder == Folder::kPresent ? all : restoring.nameWarnings.size()),
            named(restoring, all));
  if (c.nameWarnings >= 0) {
    EXPECT_EQ(static_cast<int>(restoring.nameWarnings.size()), c.nameWarnings);
  }
  EXPECT_EQ(testing.notices, restoring.notices) << "testing and restoring disagree";
  EXPECT_EQ(testing.sound, restoring.notices.empty());
  EXPECT_EQ(restoring.sound, testing.sound) << "the outcomes of testing and restoring disagree";
  // Restoring brought back every member exactly when testing passed, and otherwise the members
  // before the one it refused (none when the folder is not there).
  // A refused member leaves the archive (and any other name of it) as it was.
  std::map<std::string, Bytes> expected = FilesInOut(tested);
  if (c.folder == Folder::kPresent) expected["first.dat"] = test::Pattern(70000, 1);
  if (testing.sound) {
    for (const test::DecodedMember& m : test::DecodeArchive(Archive()))
      expected[m.fileName] = m.content;
  }
  const std::map<std::string, Bytes> files = FilesInOut(restored);
  EXPECT_TRUE(files == expected) << files.size() << " files restored";
  if (!c.detail.empty()) {
    for (const Outcome* o : {&testing, &restoring, &listing}) {
      EXPECT_TRUE(
          std::any_of(o->noticeLines.begin(), o->noticeLines.end(),
                      [&c](const std::string& l) { return l.find(c.detail) != std::string::npos; }))
          << c.detail;
    }
  }
  EXPECT_FALSE(restored.HasTemporaryFile());

  // Listing: the lines of every member it reached, then restoring's messages; the folder's
  // state and damage inside the data are not its to see.
  const std::size_t firstStored =
      ArchiveWriter().Member("first.dat", test::Pattern(70000, 1), false).bytes.size();
  if (c.listsWhole) {
    EXPECT_TRUE(listing.sound);
    EXPECT_TRUE(listing.notices.empty());
    EXPECT_EQ(std::count(listing.lines.begin(), listing.lines.end(), '\n'), 2) << listing.lines;
  } else {
    EXPECT_FALSE(listing.sound);
    EXPECT_EQ(listing.notices, restoring.notices);
    EXPECT_EQ(listing.lines, "70000\t" + std::to_string(firstStored) + "\tfirst.dat\n");
  }
  EXPECT_EQ(OpenStreamCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, VerdictTest, ::testing::ValuesIn(VerdictCases()),
                         test::NameFromWhat());

// The recover table's rows through restoring, testing and listing: testing shows what
// restoring shows and changes nothing; restoring brings back the members before the one it
// stops at and leaves the rest; the hint's count is what recovering then restores after them;
// listing reads through damage inside compressed data and stops at any other.
class RecoverAgreementTest : public ::testing::TestWithParam<test::RecoverRow> {};

TEST_P(RecoverAgreementTest, RestoreTestAndListAgreeWithRecovering) {
  const test::RecoverCase& c = GetParam().get();
  const test::RecoverFixture& f = test::RecoverArchive();
  WorkerPool pool(3);
  // Every line but the hint, and the count the hint gives (0 without one).
  auto split = [](const std::vector<std::string>& lines, int& hinted) {
    std::vector<std::string> rest;
    hinted = 0;
    for (const std::string& line : lines) {
      const std::string lead = "hint: vekcompress AR ";
      if (line.rfind(lead, 0) != 0) {
        rest.push_back(line);
        continue;
      }
      const std::size_t at = line.find(" restores the ");
      if (at != std::string::npos) hinted = std::stoi(line.substr(at + 14));
    }
    return rest;
  };

  test::TempDir dir;
  test::PrepareRecoverFolder(c, dir);
  const test::FolderState before = test::Snapshot(dir);
  int testHinted = 0, restoreHinted = 0;
  std::vector<std::string> testLines, restoreLines;
  ReadCommandOutcome tested, restored;
  {
    test::NoticeCapture notices;
    tested = TestArchive(dir.prefix(), "x.z", pool);
    testLines = split(notices.lines(), testHinted);
  }
  EXPECT_TRUE(test::Snapshot(dir) == before) << "testing wrote something";
  {
    test::NoticeCapture notices;
    restored = UnCompressArchive(dir.prefix(), "x.z", pool);
    restoreLines = split(notices.lines(), restoreHinted);
  }
  EXPECT_FALSE(tested.ok);
  EXPECT_FALSE(restored.ok);
  EXPECT_EQ(testLines, restoreLines);
  EXPECT_EQ(testHinted, restoreHinted);
  EXPECT_EQ(tested.members, restored.members);
  for (std::size_t i = 0; i < f.names.size(); ++i) {
    if (test::Refuses(c, f.names[i])) continue;
    EXPECT_TRUE(test::ReadBytes(dir.file(f.names[i])) ==
                (static_cast<int>(i) < restored.members ? f.contents[i] : test::ToBytes("older")))
        << f.names[i];
  }

  test::TempDir recoveredDir;
  test::PrepareRecoverFolder(c, recoveredDir);
  RecoverOutcome recovered;
  {
    test::NoticeCapture notices;
    recovered = RecoverArchive(recoveredDir.prefix(), "x.z", pool);
  }
  EXPECT_EQ(restoreHinted, restored.damage ? recovered.recovered - restored.members : 0)
      << "the hint promises what recovering does not restore";

  std::string listed;
  ReadCommandOutcome listing;
  {
    test::NoticeCapture notices;
    listing = ListArchive(
        dir.prefix(), "x.z",
        [&listed](const std::string& line) {
          listed += line;
          return true;
        },
        false);
  }
  const auto lines = std::count(listed.begin(), listed.end(), '\n');
  EXPECT_EQ(listing.ok, c.listsWhole);
  if (c.listsWhole) {
    EXPECT_EQ(lines, 4) << listed;
  }
  EXPECT_GE(lines, restored.members) << listed;
  EXPECT_EQ(OpenStreamCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Damage, RecoverAgreementTest, ::testing::ValuesIn(test::RecoverCases()),
                         test::NameFromWhat());

}  // namespace
}  // namespace vek
