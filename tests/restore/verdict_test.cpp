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
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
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
  std::string what;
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
};

void PrintTo(const VerdictCase& c, std::ostream* os) {
  *os << c.what;
}

const std::vector<std::string> kCantOpenThenFailed = {kOutputOpenError, kMemberFailed};
const std::vector<std::string> kReadThenFailed = {kArchiveReadError, kMemberFailed};

Bytes LastMember(const std::string& ansiName) {
  return ArchiveWriter().Member(ansiName, test::Pattern(300, 7), true).bytes;
}

std::vector<VerdictCase> VerdictCases() {
  std::vector<VerdictCase> cases = {
      {"sound, folder present", Folder::kPresent, LastMember("victim.dat"), {}, true, nullptr},
      {"folder missing", Folder::kMissing, LastMember("victim.dat"), kCantOpenThenFailed, true,
       nullptr},
      {"a file where the folder belongs", Folder::kAFile, LastMember("victim.dat"),
       kCantOpenThenFailed, true, nullptr},
      {"a directory where the file belongs", Folder::kPresent, LastMember("victim.dat"),
       kCantOpenThenFailed, true,
       [](const std::string& folder) {
         fs::create_directory(test::Utf8Path(folder + "victim.dat"));
       }},
      {"named like a temporary file of the program", Folder::kPresent,
       LastMember(".vekcompress-0123456789ab.tmp"), kReadThenFailed, false, nullptr},
      {"name of 255 bytes", Folder::kPresent, LastMember(std::string(255, 'n')), {}, true, nullptr},
      {"name of 256 bytes, over the folder's limit", Folder::kPresent,
       LastMember(std::string(256, 'n')), kCantOpenThenFailed, false, nullptr},
      {"name over the limit, folder missing", Folder::kMissing, LastMember(std::string(256, 'n')),
       kCantOpenThenFailed, false, nullptr},
  };
  // Names Windows refuses or takes for devices are plain files elsewhere; each command says
  // the same of them.
  for (const char* name : {"CON", "aux.z", "NUL .txt", "COM1.dat", "a<b", "a?", "a.", "a "}) {
    cases.push_back({std::string("Windows name ") + name, Folder::kPresent, LastMember(name),
                     test::kPosix ? std::vector<std::string>{} : kCantOpenThenFailed, test::kPosix,
                     nullptr});
  }
  // Where the folder's file system counts bytes. Windows asks the volume, which counts UTF-16
  // units (the 256-byte row above is 256 of them); wine reports 255 units for a Linux folder
  // that holds 255 bytes, so these rows would only measure that report there.
  if (test::kPosix && AnsiCodePage() == 1252) {
    // 128 bytes in the archive, 256 bytes of UTF-8 in the folder: the folder's bytes count.
    cases.push_back({"128 e-acute, 256 bytes in the folder", Folder::kPresent,
                     LastMember(std::string(128, '\xE9')), kCantOpenThenFailed, false, nullptr});
    cases.push_back({"127 e-acute, 254 bytes in the folder",
                     Folder::kPresent,
                     LastMember(std::string(127, '\xE9')),
                     {},
                     true,
                     nullptr});
  }
  for (const test::DamageCase& d : test::DamageCases()) {
    cases.push_back({std::string("damage: ") + d.what, Folder::kPresent, d.victim, d.messages,
                     d.listedRaw.has_value(), nullptr});
  }
  return cases;
}

struct Outcome {
  bool sound = false;
  std::vector<std::string> notices;
  std::string lines;
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {
 protected:
  // A scratch folder holding the archive "outx.z", which the folder text "out" names, and the
  // folder "out/" itself as the row wants it.
  void Prepare(test::TempDir& dir) const {
    const VerdictCase& c = GetParam();
    test::WriteBytes(dir.file("outx.z"), Archive());
    if (c.folder == Folder::kPresent) fs::create_directory(dir.path() / "out");
    if (c.folder == Folder::kAFile) test::WriteBytes(dir.file("out"), test::ToBytes("a file"));
    if (c.prepare && c.folder == Folder::kPresent) c.prepare(dir.file("out/"));
  }
  Bytes Archive() const {
    Bytes archive = ArchiveWriter().Member("first.dat", test::Pattern(70000, 1), false).bytes;
    archive.insert(archive.end(), GetParam().victim.begin(), GetParam().victim.end());
    return archive;
  }
};

TEST_P(VerdictTest, RestoreTestAndListAgree) {
  const VerdictCase& c = GetParam();
  WorkerPool pool(3);

  test::TempDir tested;
  Prepare(tested);
  const test::FolderState before = test::Snapshot(tested);
  Outcome testing;
  {
    test::NoticeCapture notices;
    testing.sound = TestArchive(tested.file("out"), "x.z", pool);
    testing.notices = notices.notices();
  }
  EXPECT_TRUE(test::Snapshot(tested) == before) << "testing wrote something";

  test::TempDir restored;
  Prepare(restored);
  Outcome restoring;
  {
    test::NoticeCapture notices;
    UnCompressArchive(restored.file("out"), "x.z", pool);
    restoring.notices = notices.notices();
  }

  test::TempDir listed;
  Prepare(listed);
  Outcome listing;
  {
    test::NoticeCapture notices;
    listing.sound = ListArchive(
        listed.file("out"), "x.z",
        [&listing](const std::string& line) {
          listing.lines += line;
          return true;
        },
        false);
    listing.notices = notices.notices();
  }

  EXPECT_EQ(restoring.notices, c.messages);
  EXPECT_EQ(testing.notices, restoring.notices) << "testing and restoring disagree";
  EXPECT_EQ(testing.sound, restoring.notices.empty());
  // Restoring brought back every member exactly when testing passed, and otherwise the members
  // before the one it refused (none when the folder is not there).
  std::map<std::string, Bytes> expected;
  if (c.folder == Folder::kPresent) expected["first.dat"] = test::Pattern(70000, 1);
  if (testing.sound) {
    for (const test::DecodedMember& m : test::DecodeArchive(Archive()))
      expected[m.fileName] = m.content;
  }
  std::map<std::string, Bytes> files;
  if (fs::is_directory(restored.path() / "out")) {
    for (const auto& e : fs::directory_iterator(restored.path() / "out")) {
      const std::string name = test::Utf8Name(e.path());
      if (e.is_regular_file()) files[name] = test::ReadBytes(restored.file("out/" + name));
    }
  }
  EXPECT_TRUE(files == expected) << files.size() << " files restored";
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
                         [](const ::testing::TestParamInfo<VerdictCase>& row) {
                           return "case" + std::to_string(row.index);
                         });

}  // namespace
}  // namespace vek
