// SPDX-License-Identifier: MIT
// Recovering: every whole member of a damaged archive comes back byte for byte, a damaged one
// never leaves a file, each loss is named, and a false marker inside data yields no member.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "backend/stream_faults.h"
#include "format/archive_constants.h"
#include "format/messages.h"
#include "restore/archive_recoverer.h"
#include "restore/archive_restorer.h"
#include "restore/restore_sink.h"
#include "support/case_table.h"
#include "support/damage_cases.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ArchiveWriter;
using test::Bytes;

// Each row of the recover table, at 1 and 3 threads: the files restored byte for byte, the
// others left as they were (nothing partial), the damage's messages, a lost line per member
// not restored, where the archive ended too soon, and the members counted.
class RecoverTableTest : public ::testing::TestWithParam<test::RecoverRow> {};

TEST_P(RecoverTableTest, RestoresEveryWholeMemberAndNamesEachLoss) {
  const test::RecoverCase& c = GetParam().get();
  const test::RecoverFixture& f = test::RecoverArchive();
  for (int threads : {1, 3}) {
    test::TempDir dir;
    test::PrepareRecoverFolder(c, dir);
    test::NoticeCapture notices;
    WorkerPool pool(threads);
    const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
    EXPECT_EQ(notices.notices(), c.messages) << "threads " << threads;
    EXPECT_FALSE(outcome.whole);
    for (std::size_t i = 0; i < f.names.size(); ++i) {
      const std::string& name = f.names[i];
      if (test::Refuses(c, name)) {
        EXPECT_TRUE(fs::is_empty(dir.file(name))) << name;
        continue;
      }
      const bool restored =
          std::find(c.restored.begin(), c.restored.end(), name) != c.restored.end();
      EXPECT_TRUE(test::ReadBytes(dir.file(name)) ==
                  (restored ? f.contents[i] : test::ToBytes("older")))
          << name << " threads " << threads;
    }
    EXPECT_EQ(dir.Entries().size(), f.names.size() + 1);  // nothing partial, nothing else
    const std::vector<std::string> lines = RecoverySummary(outcome);
    std::vector<std::string> expected;
    for (std::string lost : c.lost) {
      if (const std::size_t at = lost.find("{folder}"); at != std::string::npos)
        lost.replace(at, 8, dir.prefix());
      expected.push_back(dir.file("x.z") + ": " + lost);
    }
    if (!c.cut.empty()) expected.push_back(c.cut);
    expected.push_back("recovered " + std::to_string(c.restored.size()) + " of " +
                       std::to_string(c.members) + " members");
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]) << "threads " << threads;
    EXPECT_EQ(OpenStreamCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, RecoverTableTest, ::testing::ValuesIn(test::RecoverCases()),
                         test::NameFromWhat());

// A member whose file would be the archive being read (by its name, another case of it where
// names ignore case, or a hard link to it) or the folder's lock file is lost, the archive is
// left as it was, and every member after it is restored.
TEST(RecoverTest, AMemberThatWouldReplaceTheArchiveIsLostAndTheRestRestored) {
  struct Row {
    const char* name;
    bool link;  // the name is a hard link to the archive
    const char* what;
  };
  const char* archive = "it would replace the archive being read";
  std::vector<Row> rows = {{"x.z", false, archive},
                           {"link.z", true, archive},
                           {".vekcompress.lock", false, "it would replace the folder's lock file"}};
  if (!test::kPosix) rows.push_back({"X.Z", false, archive});
  const Bytes content = test::Pattern(5000, 3);
  for (const Row& row : rows) {
    const Bytes bytes = ArchiveWriter()
                            .Member(row.name, content, false)
                            .Member("after", content, false)
                            .Member(std::string(255, 'L'), content, true)
                            .bytes;
    test::TempDir dir;
    test::WriteBytes(dir.file("x.z"), bytes);
    if (row.link) fs::create_hard_link(dir.path() / "x.z", dir.path() / row.name);
    test::NoticeCapture notices;
    WorkerPool pool(2);
    const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
    EXPECT_EQ(notices.notices(), std::vector<std::string>{kOutputOpenError}) << row.name;
    EXPECT_TRUE(test::ReadBytes(dir.file("x.z")) == bytes) << row.name;
    EXPECT_TRUE(test::ReadBytes(dir.file("after")) == content) << row.name;
    EXPECT_TRUE(test::ReadBytes(dir.file(std::string(255, 'L'))) == content) << row.name;
    EXPECT_FALSE(dir.HasTemporaryFile());
    EXPECT_EQ(outcome.recovered, 2) << row.name;
    const std::vector<std::string> lines = RecoverySummary(outcome);
    ASSERT_EQ(lines.size(), 2U) << row.name;
    EXPECT_NE(lines[0].find(std::string(") lost: ") + dir.file(row.name) + ": " + row.what),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "recovered 2 of 3 members");
  }
}

// A member name with one bit flipped ('t' to 'u', a bit that is no matter of case) is none of
// the data files' names. Recovering gives the
// member back the one data name it is one character from, when no other member of the archive
// has that name, and says so; otherwise it restores it under its stored name with the warning
// that restoring, testing and listing give too.
TEST(RecoverTest, ADamagedNameIsGivenBackItsDataNameWhenExactlyOneFits) {
  struct Row {
    const char* what;
    std::vector<std::string> names;  // the archive's members, the last one marked last
    std::vector<std::string> files;  // the files restored, member by member
    std::vector<std::string> lines;  // the summary's lines before the count, after "<archive>: "
    std::vector<int> warned;         // the members warned of
  };
  const std::string renamed = "member 2 (ModelDaua.dat) restored as ModelData.dat: ";
  const std::vector<Row> rows = {
      {"one data name fits",
       {"DatabaseArchive.dat", "ModelDaua.dat", "ModelWeek.dat"},
       {"DatabaseArchive.dat", "ModelData.dat", "ModelWeek.dat"},
       {renamed + kNameWasDamaged},
       {}},
      {"nine data names fit",
       {"DatabaseArchive.dat", "CableBoxArchive0.dat", "ModelWeek.dat"},
       {"DatabaseArchive.dat", "CableBoxArchive0.dat", "ModelWeek.dat"},
       {},
       {2}},
      {"the fitting name is an earlier member's",
       {"ModelData.dat", "ModelDaua.dat", "ModelWeek.dat"},
       {"ModelData.dat", "ModelDaua.dat", "ModelWeek.dat"},
       {},
       {2}},
      {"the fitting name is a later member's",
       {"DatabaseArchive.dat", "ModelDaua.dat", "ModelData.dat"},
       {"DatabaseArchive.dat", "ModelDaua.dat", "ModelData.dat"},
       {},
       {2}},
      {"two damaged names fit one data name",
       {"ModelDaua.dat", "ModelData.eat", "ModelWeek.dat"},
       {"ModelData.dat", "ModelData.eat", "ModelWeek.dat"},
       {"member 1 (ModelDaua.dat) restored as ModelData.dat: " + std::string(kNameWasDamaged)},
       {2}},
  };
  for (const Row& row : rows) {
    ArchiveWriter w;
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < row.names.size(); ++i) {
      contents.push_back(test::Pattern(3000 + 1000 * i, static_cast<std::uint32_t>(i + 1)));
      w.Member(row.names[i], contents.back(), i + 1 == row.names.size());
    }
    for (int threads : {1, 3}) {
      test::TempDir dir;
      test::WriteBytes(dir.file("x.z"), w.bytes);
      test::WriteBytes(dir.file("ModelData.dat"), test::ToBytes("older"));
      test::NoticeCapture notices;
      WorkerPool pool(threads);
      const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
      EXPECT_TRUE(notices.notices().empty()) << row.what;
      std::vector<std::string> warnings;
      for (int member : row.warned) {
        warnings.push_back(dir.file("x.z") + ": member " + std::to_string(member) + " (" +
                           row.names[static_cast<std::size_t>(member - 1)] +
                           "): " + kNotADataFileName);
      }
      EXPECT_EQ(notices.nameWarnings(), warnings) << row.what;
      std::vector<std::string> entries = row.files;
      entries.push_back("x.z");
      if (std::find(entries.begin(), entries.end(), "ModelData.dat") == entries.end()) {
        entries.push_back("ModelData.dat");
        EXPECT_EQ(test::ReadBytes(dir.file("ModelData.dat")), test::ToBytes("older")) << row.what;
      }
      std::sort(entries.begin(), entries.end());
      EXPECT_EQ(dir.Entries(), entries) << row.what;
      for (std::size_t i = 0; i < row.files.size(); ++i) {
        EXPECT_TRUE(test::ReadBytes(dir.file(row.files[i])) == contents[i])
            << row.what << ": " << row.files[i];
      }
      std::vector<std::string> lines;
      for (const std::string& l : row.lines)
        lines.push_back(dir.file("x.z") + ": " + l);
      if (!lines.empty()) lines.push_back("recovered 3 of 3 members");
      EXPECT_EQ(RecoverySummary(outcome), lines) << row.what << " threads " << threads;
    }
  }
}

// Recovering into a folder that is not there creates it, one level and private to the user,
// so that a hint's new folder beside the archive works as printed; restoring does not.
TEST(RecoverTest, AMissingFolderIsCreatedOneLevelAndPrivate) {
  const Bytes content = test::Pattern(3000, 4);
  const Bytes archive = ArchiveWriter().Member("ModelData.dat", content, true).bytes;
  struct Row {
    const char* folder;
    bool refused;        // the backend refuses to create it
    const char* reason;  // why it could not be created, or "" when it was
  };
  const Row rows[] = {{"new/", false, ""},
                      {"new", false, ""},
                      {"a/b/", false, "No such file or directory"},
                      {"new/", true, "Permission denied"}};
  for (const Row& row : rows) {
    test::TempDir dir;
    test::StreamFaultReset reset;
    test::WriteBytes(dir.file("x.z"), archive);
    const std::string folder = dir.file(row.folder);
    const std::string created = folder.ends_with("/") ? folder : folder + "/";
    if (row.refused) RefuseFolderCreationOf(created);
    test::NoticeCapture notices;
    WorkerPool pool(2);
    const RecoverOutcome outcome = RecoverArchive(folder, dir.file("x.z"), pool);
    if (*row.reason == '\0') {
      EXPECT_TRUE(notices.lines().empty()) << row.folder;
      EXPECT_TRUE(test::ReadBytes(created + "ModelData.dat") == content) << row.folder;
      if (test::kPosix) {
        EXPECT_EQ(fs::status(test::Utf8Path(created)).permissions() & fs::perms::all,
                  fs::perms::owner_all);
      }
      EXPECT_TRUE(RecoverySummary(outcome).empty());
    } else {
      ASSERT_FALSE(notices.lines().empty()) << row.folder;
      EXPECT_EQ(notices.lines()[0], kOutputOpenError);
      // The system's reason, in its words.
      EXPECT_TRUE(notices.lines()[1].starts_with(created + ": the folder cannot be created: "))
          << notices.lines()[1];
      if (test::kPosix) {
        EXPECT_TRUE(notices.lines()[1].ends_with(row.reason)) << row.folder;
      }
      EXPECT_FALSE(fs::exists(test::Utf8Path(created))) << row.folder;
      EXPECT_EQ(outcome.recovered, 0);
    }
  }
  // Restoring keeps failing at a missing folder, and makes none.
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"), archive);
  test::NoticeCapture notices;
  WorkerPool pool(1);
  EXPECT_FALSE(UnCompressArchive(dir.file("new/"), dir.file("x.z"), pool).ok);
  EXPECT_EQ(notices.notices(), (std::vector<std::string>{kOutputOpenError, kMemberFailed}));
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
}

// A member the sink cannot write is lost with the sink's reason, and the walk goes on.
TEST(RecoverTest, AMemberTheSinkCannotWriteIsLostWithItsReason) {
  const Bytes a = test::Pattern(5000, 1), b = test::Pattern(6000, 2);
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"),
                   ArchiveWriter().Member("a.dat", a, false).Member("b.dat", b, true).bytes);
  test::NoticeCapture notices;
  test::StreamFaultReset reset;
  InjectWriteFault(1, StreamFault::kNoSpace);
  WorkerPool pool(2);
  const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
  EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveReadError});
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"b.dat", "x.z"}));
  EXPECT_TRUE(test::ReadBytes(dir.file("b.dat")) == b);
  const std::vector<std::string> lines = RecoverySummary(outcome);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind(dir.file("x.z") + ": member 1 (a.dat) lost: ", 0), 0U) << lines[0];
  EXPECT_NE(lines[0].find(InjectedFaultReason(StreamFault::kNoSpace)), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1], "recovered 1 of 2 members");
}

// A name's control bytes reach no line as they are: not the damage's line, not the lost line,
// not the line a stopped restore leaves. The name is one the system can create, so that the
// member gets as far as its damage; of the control bytes, Windows' names hold DEL alone.
TEST(RecoverTest, NamesInItsLinesAreEscaped) {
  const std::string name = test::kPosix ? "a\x1b]0;x\x07.dat" : "a\x7f]0;x.dat";
  const std::string shown = test::kPosix ? "a\\x1B]0;x\\x07.dat" : "a\\x7F]0;x.dat";
  Bytes archive = ArchiveWriter()
                      .Member(name, test::Pattern(5000, 1), false)
                      .Member("b.dat", test::Pattern(100, 2), true)
                      .bytes;
  archive[4 + name.size() + 1 + 8 + 2] ^= 0x55;  // the first member's data
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"), archive);
  test::NoticeCapture notices;
  WorkerPool pool(2);
  const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
  ASSERT_EQ(notices.lines().size(), 2U);
  EXPECT_NE(notices.lines()[1].find("member 1 (" + shown + "), byte "), std::string::npos)
      << notices.lines()[1];
  const std::vector<std::string> lines = RecoverySummary(outcome);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind(dir.file("x.z") + ": member 1 (" + shown + ") lost: ", 0), 0U)
      << lines[0];
  EXPECT_EQ(StoppedRestoreLine(dir.file("x.z"), {name}),
            "stopped: restored " + shown + "; not touched: b.dat");
}

// Stored (incompressible) data carries its bytes as they are, so a file that holds both
// markers, each followed by a name the folder would take, puts false markers into the
// archive's compressed data. Damaged before them, the scan passes over them all.
TEST(RecoverTest, AFalseMarkerInsideDataNeverYieldsAMember) {
  Bytes carrier = test::Noise(3 * 65536, 9);
  for (std::size_t at : {std::size_t{70000}, std::size_t{100000}, std::size_t{150000}}) {
    const Marker& m = at == 100000 ? LastMemberMarker : MoreMembersMarker;
    Bytes fake(m.begin(), m.end());
    for (char c : std::string("fake.dat"))
      fake.push_back(static_cast<unsigned char>(c));
    // A name's end, then length fields in range whose data does not inflate.
    for (unsigned char c : {0, 100, 0, 0, 0, 50, 0, 0, 0, 0x78, 0xDA, 1, 2, 3})
      fake.push_back(c);
    std::copy(fake.begin(), fake.end(), carrier.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // A whole member whose name the folder refuses (a folder stands in its place): it reads and
  // inflates, yet the scan passes it too.
  const Bytes hidden = ArchiveWriter().Member("hidden.dat", test::Pattern(100, 7), false).bytes;
  std::copy(hidden.begin(), hidden.end(), carrier.begin() + 120000);
  const Bytes first = test::Pattern(1000, 1), after = test::Pattern(2000, 2);
  ArchiveWriter w;
  w.Member("first.dat", first, false);
  const std::size_t carrierAt = w.bytes.size();
  w.Member("carrier.dat", carrier, false).Member("after.dat", after, true);
  Bytes archive = w.bytes;
  for (const Marker& m : {MoreMembersMarker, LastMemberMarker}) {
    const auto hit = std::search(archive.begin() + static_cast<std::ptrdiff_t>(carrierAt + 4),
                                 archive.end(), m.begin(), m.end());
    ASSERT_TRUE(hit != archive.end()) << "no false marker in the data";
  }
  // The carrier's first compressed length, out of range.
  archive[carrierAt + 4 + 12 + 3] = 0x7F;
  test::TempDir dir;
  test::WriteBytes(dir.file("x.z"), archive);
  fs::create_directory(dir.file("hidden.dat"));
  test::NoticeCapture notices;
  WorkerPool pool(2);
  const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"after.dat", "first.dat", "hidden.dat", "x.z"}));
  EXPECT_TRUE(fs::is_empty(dir.file("hidden.dat")));
  EXPECT_TRUE(test::ReadBytes(dir.file("after.dat")) == after);
  EXPECT_EQ(outcome.recovered, 2);
  ASSERT_EQ(outcome.lost.size(), 1U);
  EXPECT_EQ(outcome.lost[0].name, "carrier.dat");
}

// A marker inside stored data near its end, after the damage, whose name field runs on over the
// next member's marker and name to their zero byte: the next member's blocks follow it, so it
// reads whole and lines up, yet it is no member. The member it runs into keeps its own name.
TEST(RecoverTest, AFalseHeaderWhoseNameRunsIntoTheNextMemberIsPassedOver) {
  Bytes carrier = test::Noise(3000, 11);
  carrier.insert(carrier.end(), LastMemberMarker.begin(), LastMemberMarker.end());
  carrier.insert(carrier.end(), {'x', 'y'});  // the false name's first bytes, no zero after
  const Bytes after = test::Pattern(2000, 2);
  ArchiveWriter w;
  w.Member("ModelData.dat", carrier, false);
  const std::size_t afterAt = w.bytes.size();
  w.Member("ModelWeek.dat", after, true);
  Bytes archive = w.bytes;
  // The false name takes the data's check value and the next header: none of those bytes ends
  // or bends a name.
  for (std::size_t i = afterAt - 4; i < afterAt + 4 + 13; ++i)
    ASSERT_TRUE(archive[i] != 0 && archive[i] != '/' && archive[i] != '\\' && archive[i] != ':');
  // Three bytes of the carrier's data taken out: its length field runs into the next member,
  // and the member after the damage is looked for from the carrier's block on.
  archive.erase(archive.begin() + 100, archive.begin() + 103);
  for (int threads : {1, 3}) {
    test::TempDir dir;
    test::WriteBytes(dir.file("x.z"), archive);
    test::NoticeCapture notices;
    WorkerPool pool(threads);
    const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ModelWeek.dat", "x.z"}));
    EXPECT_TRUE(test::ReadBytes(dir.file("ModelWeek.dat")) == after);
    EXPECT_EQ(outcome.recovered, 1);
  }
}

// Garbage before the first member: the scan reads on from byte 1 in pieces of 1 MiB and keeps a
// marker's first bytes at a piece's end for the next. Each row puts the first marker at or
// across that end; an empty member there (an end marker for its first block) is a member that
// reads, and the one after it is found whichever way the scan went.
TEST(RecoverTest, AMemberIsFoundAtAndAcrossTheEndOfAScanPiece) {
  const std::size_t piece = std::size_t{1} << 20;
  const Bytes last = test::Pattern(3000, 5);
  Bytes members = ArchiveWriter().Member("empty.dat", {}, false).Member("z.dat", last, true).bytes;
  for (std::size_t garbage :
       {std::size_t{1}, piece - 4, piece - 3, piece - 2, piece - 1, piece, piece + 1}) {
    // Garbage of the marker's first byte: every place is a first-byte hit the scan rejects.
    Bytes archive(garbage, MoreMembersMarker[0]);
    archive.insert(archive.end(), members.begin(), members.end());
    test::TempDir dir;
    test::WriteBytes(dir.file("x.z"), archive);
    test::NoticeCapture notices;
    WorkerPool pool(2);
    const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"empty.dat", "x.z", "z.dat"}))
        << "garbage " << garbage;
    EXPECT_TRUE(test::ReadBytes(dir.file("z.dat")) == last) << "garbage " << garbage;
    EXPECT_EQ(outcome.recovered, 2) << "garbage " << garbage;
    ASSERT_EQ(outcome.lost.size(), 1U) << "garbage " << garbage;
    EXPECT_EQ(outcome.lost[0].offset, 0) << "garbage " << garbage;
  }
}

}  // namespace
}  // namespace vek
