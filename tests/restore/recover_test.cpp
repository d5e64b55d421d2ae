// SPDX-License-Identifier: MIT
// Recovering: every whole member of a damaged archive comes back byte for byte, a damaged one
// never leaves a file, each loss is named, and a false marker inside data yields no member.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "format/archive_constants.h"
#include "format/messages.h"
#include "restore/archive_recoverer.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ArchiveWriter;
using test::Bytes;

// Four members: a (2 blocks), b (4 blocks), c (2 full blocks and the end marker), d (marked
// last), with where each member and each of its blocks begins.
struct Fixture {
  std::vector<std::string> names = {"a.dat", "b.dat", "c.dat", "d.dat"};
  std::vector<Bytes> contents = {test::Pattern(70000, 1), test::Pattern(3 * 65536 + 100, 2),
                                 test::Pattern(131072, 3), test::Pattern(5000, 4)};
  Bytes archive;
  std::vector<std::int64_t> start;                // each member's marker
  std::vector<std::vector<std::int64_t>> blocks;  // each block's compressed length field
  Fixture() {
    for (std::size_t i = 0; i < names.size(); ++i) {
      start.push_back(static_cast<std::int64_t>(archive.size()));
      Bytes m = ArchiveWriter().Member(names[i], contents[i], i + 1 == names.size()).bytes;
      std::vector<std::int64_t> at;
      std::size_t p = 4 + names[i].size() + 1;
      while (p + 4 <= m.size()) {
        const std::int32_t length = static_cast<std::int32_t>(
            m[p] | (m[p + 1] << 8) | (m[p + 2] << 16) | (static_cast<unsigned>(m[p + 3]) << 24));
        at.push_back(start.back() + static_cast<std::int64_t>(p));
        if (length == 0) break;
        p += 8 + static_cast<std::size_t>(length);
      }
      blocks.push_back(at);
      archive.insert(archive.end(), m.begin(), m.end());
    }
  }
};

struct RecoverCase {
  const char* what;
  std::function<void(Bytes&, const Fixture&)> damage;
  std::vector<std::string> restored;
  std::vector<std::string> messages;  // the damage's messages, as restoring shows them
  std::vector<std::string> lost;      // the lost lines, after the archive's path and ": "
  int members;                        // N of the summary
};

void Flip(Bytes& b, std::int64_t at) {
  b[static_cast<std::size_t>(at)] ^= 0x55;
}

std::vector<RecoverCase> Cases(const Fixture& f) {
  const std::string bad = "the data does not inflate";
  return {
      {"first block of b",
       [](Bytes& b, const Fixture& x) { Flip(b, x.blocks[1][0] + 20); },
       {"a.dat", "c.dat", "d.dat"},
       {kArchiveReadError},
       {"member 2 (b.dat) lost: " + bad},
       4},
      {"middle block of b",
       [](Bytes& b, const Fixture& x) { Flip(b, x.blocks[1][2] + 20); },
       {"a.dat", "c.dat", "d.dat"},
       {kArchiveReadError},
       {"member 2 (b.dat) lost: " + bad},
       4},
      {"last block of b",
       [](Bytes& b, const Fixture& x) { Flip(b, x.blocks[1][3] + 20); },
       {"a.dat", "c.dat", "d.dat"},
       {kArchiveReadError},
       {"member 2 (b.dat) lost: " + bad},
       4},
      {"b's name",
       [](Bytes& b, const Fixture& x) { b[x.start[1] + 5] = '/'; },
       {"a.dat", "c.dat", "d.dat"},
       {kArchiveReadError},
       {"member 2 (b/dat) lost: the name is not a plain file name"},
       4},
      {"b's marker",
       [](Bytes& b, const Fixture& x) { b[x.start[1]] = 0; },
       {"a.dat", "c.dat", "d.dat"},
       {kArchiveCorrupted},
       {"member 2 (byte " + std::to_string(f.start[1]) +
        ") lost: the marker is neither member marker"},
       4},
      {"c's end marker",
       [](Bytes& b, const Fixture& x) { b[x.blocks[2][2]] = 1; },
       {"a.dat", "b.dat", "d.dat"},
       {kArchiveReadError},
       {"member 3 (c.dat) lost: raw length -1480488645 is outside 0 to 65536"},
       4},
      {"c's end marker cut out",
       [](Bytes& b, const Fixture& x) {
         b.erase(b.begin() + x.blocks[2][2], b.begin() + x.blocks[2][2] + 4);
       },
       {"a.dat", "b.dat", "d.dat"},
       {kArchiveReadError},
       {"member 3 (c.dat) lost: compressed length -1480488645"},
       4},
      {"b and c",
       [](Bytes& b, const Fixture& x) {
         Flip(b, x.blocks[1][1] + 30);
         b[x.start[2] + 1] = 0;
       },
       {"a.dat", "d.dat"},
       {kArchiveReadError, kArchiveCorrupted},
       {"member 2 (b.dat) lost: " + bad, "member 3 (byte " + std::to_string(f.start[2]) +
                                             ") lost: the marker is neither member marker"},
       4},
      {"the last member",
       [](Bytes& b, const Fixture& x) { Flip(b, x.blocks[3][0] + 20); },
       {"a.dat", "b.dat", "c.dat"},
       {kArchiveReadError},
       {"member 4 (d.dat) lost: " + bad},
       4},
      {"the first member's length field",
       [](Bytes& b, const Fixture& x) { b[x.blocks[0][0] + 3] = 0xFF; },
       {"b.dat", "c.dat", "d.dat"},
       {kArchiveReadError},
       {"member 1 (a.dat) lost: compressed length "},
       4},
      {"cut short in c",
       [](Bytes& b, const Fixture& x) { b.resize(x.blocks[2][1] + 100); },
       {"a.dat", "b.dat"},
       {kArchiveReadError},
       {"member 3 (c.dat) lost: the archive ends before a block's data is complete"},
       3},
  };
}

TEST(RecoverTest, RestoresEveryWholeMemberAndNamesEachLoss) {
  const Fixture f;
  for (const RecoverCase& c : Cases(f)) {
    Bytes archive = f.archive;
    c.damage(archive, f);
    for (int threads : {1, 3}) {
      test::TempDir dir;
      test::WriteBytes(dir.file("x.z"), archive);
      for (const std::string& name : f.names)
        test::WriteBytes(dir.file(name), test::ToBytes("older"));
      test::NoticeCapture notices;
      WorkerPool pool(threads);
      const RecoverOutcome outcome = RecoverArchive(dir.prefix(), "x.z", pool);
      EXPECT_EQ(notices.notices(), c.messages) << c.what << " threads " << threads;
      for (std::size_t i = 0; i < f.names.size(); ++i) {
        const bool restored =
            std::find(c.restored.begin(), c.restored.end(), f.names[i]) != c.restored.end();
        EXPECT_TRUE(test::ReadBytes(dir.file(f.names[i])) ==
                    (restored ? f.contents[i] : test::ToBytes("older")))
            << c.what << ": " << f.names[i];
      }
      EXPECT_EQ(dir.Entries().size(), f.names.size() + 1) << c.what;  // nothing partial
      const std::vector<std::string> lines = RecoverySummary(outcome);
      ASSERT_EQ(lines.size(), c.lost.size() + 1) << c.what;
      for (std::size_t i = 0; i < c.lost.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(dir.file("x.z") + ": " + c.lost[i], 0), 0U)
            << c.what << ": " << lines[i];
      }
      EXPECT_EQ(lines.back(), "recovered " + std::to_string(c.restored.size()) + " of " +
                                  std::to_string(c.members) + " members")
          << c.what;
      EXPECT_EQ(OpenStreamCount(), 0);
    }
  }
}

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

// A member name with one bit flipped is none of the data files' names. Recovering gives the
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
  const std::string renamed = "member 2 (MoDelData.dat) restored as ModelData.dat: ";
  const std::vector<Row> rows = {
      {"one data name fits",
       {"DatabaseArchive.dat", "MoDelData.dat", "ModelWeek.dat"},
       {"DatabaseArchive.dat", "ModelData.dat", "ModelWeek.dat"},
       {renamed + kNameWasDamaged},
       {}},
      {"nine data names fit",
       {"DatabaseArchive.dat", "CableBoxArchive0.dat", "ModelWeek.dat"},
       {"DatabaseArchive.dat", "CableBoxArchive0.dat", "ModelWeek.dat"},
       {},
       {2}},
      {"the fitting name is an earlier member's",
       {"ModelData.dat", "MoDelData.dat", "ModelWeek.dat"},
       {"ModelData.dat", "MoDelData.dat", "ModelWeek.dat"},
       {},
       {2}},
      {"the fitting name is a later member's",
       {"DatabaseArchive.dat", "MoDelData.dat", "ModelData.dat"},
       {"DatabaseArchive.dat", "MoDelData.dat", "ModelData.dat"},
       {},
       {2}},
      {"two damaged names fit one data name",
       {"MoDelData.dat", "ModelDaTa.dat", "ModelWeek.dat"},
       {"ModelData.dat", "ModelDaTa.dat", "ModelWeek.dat"},
       {"member 1 (MoDelData.dat) restored as ModelData.dat: " + std::string(kNameWasDamaged)},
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
