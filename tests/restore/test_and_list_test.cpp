// SPDX-License-Identifier: MIT
// Testing ("AT") and listing ("AL") an archive: on sound archives testing is silent and
// listing prints exactly each member's sizes; on damaged ones both show restoring's messages
// in restoring's order; testing never changes the folder, not even its times.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "format/messages.h"
#include "pack/archive_builder.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"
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

// What listing `folder` + `archiveName` prints (as for a pipe) and which notices it shows.
struct Listed {
  // Holds each line as the listing handed it over, joined with nothing between, so a missing or
  // doubled newline shows up in a comparison.
  std::string lines;
  std::vector<std::string> notices;
  std::vector<std::string> noticeLines;  // the notices with their details
  bool sound = false;
};

// The callback always returns true, so a listing run through here never ends early because of its
// output; a false `sound` then comes from the archive.
Listed List(const std::string& folder, const std::string& archiveName, bool forTerminal = false) {
  Listed l;
  // This capture takes the notices shown during the listing away from a capture the caller already
  // has open. AMissingArchiveGivesFopenFailed relies on that: its own capture sees the open error
  // once, from testing, and not again from List.
  test::NoticeCapture notices;
  l.sound = ListArchive(
                folder, archiveName,
                [&l](const std::string& line) {
                  l.lines += line;
                  return true;
                },
                forTerminal)
                .ok;
  l.notices = notices.notices();
  l.noticeLines = notices.lines();
  return l;
}

// A zlib stream of stored blocks that inflates to `raw` and is exactly `total` bytes long:
// the data in stored blocks, then empty stored blocks as padding.
Bytes PaddedZlibStream(const Bytes& raw, std::size_t total) {
  // Rounds up, since a stored block holds at most 65,535 bytes: 65,534 bytes need one block and
  // 65,536 need two. Empty data still gets one block, because a deflate stream must have a final
  // block.
  const std::size_t dataBlocks = raw.empty() ? 1 : (raw.size() + 65534) / 65535;
  const std::size_t deflateBytes = total - 2 - 4;  // less the header and the check value
  // The 5 bytes are one for the block header bits padded to a byte, two for the length and two for
  // its complement. A remainder here would mean that no number of empty blocks can reach `total`.
  EXPECT_EQ((deflateBytes - raw.size()) % 5, 0u) << "every stored block costs 5 bytes";
  const std::size_t blocks = (deflateBytes - raw.size()) / 5;
  EXPECT_GE(blocks, dataBlocks);
  // Zlib header for deflate with a 32K window. Read as a big-endian number the two bytes must
  // divide by 31, and 0x7801 is 31 * 991.
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::size_t n = b < dataBlocks ? std::min<std::size_t>(65535, raw.size() - at) : 0;
    // Data blocks before the last take an equal share and the last takes what is left: 65,537
    // bytes go out as 32,768 and 32,769. Blocks after the data have length 0.
    if (b + 1 < dataBlocks) n = std::min<std::size_t>(n, raw.size() / dataBlocks);
    if (b + 1 == dataBlocks) n = raw.size() - at;
    // The three header bits can be written as a whole byte because each stored block ends on a
    // byte boundary, so the next header starts at bit 0.
    out.push_back(b + 1 == blocks ? 1 : 0);  // BFINAL on the last, stored type
    out.push_back(static_cast<unsigned char>(n));
    out.push_back(static_cast<unsigned char>(n >> 8));
    // Inflate refuses a stored block whose second length field is not the complement of the first.
    // Both are little-endian: 65,534 (0xFFFE) is written FE FF 01 00, and an empty block 00 00 FF
    // FF.
    out.push_back(static_cast<unsigned char>(~n));
    out.push_back(static_cast<unsigned char>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  // Adler-32 covers the raw bytes, not the blocks, so the padding does not change it. The inner
  // call with a null buffer returns the starting value, 1.
  uLong check = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
  // The check value goes out high byte first, unlike the block lengths above.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(check >> shift));
  EXPECT_EQ(out.size(), total);
  return out;
}

// A sound archive, the files restoring it gives and the lines listing it prints.
struct SoundCase {
  Bytes archive;
  std::map<std::string, Bytes> files;  // by UTF-8 name
  // The form without header and totals: raw size, stored size and name, separated by tabs, one
  // line for each member.
  std::string listing;
};
using SoundRow = test::LazyCase<SoundCase>;

struct PlannedMember {
  // The name in the bytes the archive stores; `fileName` is the same name as it appears in the
  // folder and in the listing.
  std::string ansiName;
  std::string fileName;  // UTF-8
  Bytes content;
};

// Members packed as the packer blocks them, the last one marked last.
SoundCase Packed(const std::vector<PlannedMember>& planned) {
  SoundCase c;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    // Each member gets a writer of its own so that its size can be read off before it is appended.
    // That size, with markers and name included, is the stored figure the listing must print.
    Bytes member = ArchiveWriter()
                       .Member(planned[i].ansiName, planned[i].content, i + 1 == planned.size())
                       .bytes;
    c.archive.insert(c.archive.end(), member.begin(), member.end());
    // Names must be distinct: a repeated one would overwrite its entry here, and the test's count
    // of files in the folder relies on this map's size.
    c.files[planned[i].fileName] = planned[i].content;
    c.listing += std::to_string(planned[i].content.size()) + "\t" + std::to_string(member.size()) +
                 "\t" + planned[i].fileName + "\n";
  }
  return c;
}

std::vector<SoundRow> SoundCases() {
  std::vector<SoundRow> cases;
  cases.push_back({"one empty member", [] { return Packed({{"empty.dat", "empty.dat", {}}}); }});
  cases.push_back(
      {"boundary sizes", [] {
         std::vector<PlannedMember> sizes;
         // Nothing, a single byte, one byte either side of 65,536, that size itself, and exactly
         // twice it.
         for (std::size_t size : {0, 1, 65535, 65536, 65537, 131072}) {
           std::string name = "s";
           name += std::to_string(size);
           name += ".dat";
           sizes.push_back({name, name, test::Pattern(size, static_cast<std::uint32_t>(size))});
         }
         return Packed(sizes);
       }});
  // The expected UTF-8 holds only under this code page, where 0xE9 is U+00E9, 0x80 is U+20AC and
  // 0x9F is U+0178.
  if (AnsiCodePage() == 1252) {
    cases.push_back({"names in Windows-1252", [] {
                       return Packed(
                           {{"Caf\xE9.dat", "Caf\xC3\xA9.dat", test::Pattern(10, 1)},
                            {"\x80uro \x9F", "\xE2\x82\xACuro \xC5\xB8", test::Pattern(20, 2)}});
                     }});
  }
  // One block whose compressed length is the largest allowed.
  cases.push_back({"a block of exactly 72,090 compressed bytes", [] {
                     // The size is chosen so that the padding comes out even: 72,090 less 6 bytes
                     // of header and check value, less 65,534 of data, leaves 6,550, which is
                     // 1,310 blocks of 5 bytes, one with the data and 1,309 empty. With 65,535
                     // bytes, 6,549 would be left, which 5 does not divide.
                     const Bytes raw = test::Noise(65534, 7);
                     const Bytes stream = PaddedZlibStream(raw, CompressCapacity);
                     // Written field by field because Member takes only raw content, while this
                     // case needs its own compressed stream. The compressed length comes before
                     // the raw length.
                     SoundCase big{ArchiveWriter()
                                       .Marker(LastMemberMarker)
                                       .Name("big.dat")
                                       .Long(CompressCapacity)
                                       .Long(65534)
                                       .Raw(stream)
                                       .bytes,
                                   {{"big.dat", raw}},
                                   {}};
                     // The archive is this one member, so the stored size is the size of the whole
                     // archive.
                     big.listing = "65534\t" + std::to_string(big.archive.size()) + "\tbig.dat\n";
                     return big;
                   }});
  return cases;
}

class SoundArchiveTest : public ::testing::TestWithParam<SoundRow> {};

TEST_P(SoundArchiveTest, TestIsSilentListPrintsEachMemberAndRestoreAgrees) {
  const SoundCase& c = GetParam().get();
  // One worker and then several, as neither the verdict nor the files may depend on how the work
  // is shared out.
  for (int threads : {1, 3}) {
    test::TempDir dir;
    test::WriteBytes(dir.file("a.z"), c.archive);
    // Taken after the archive is written and before testing starts, so any difference later is
    // testing's doing.
    const test::FolderState before = test::Snapshot(dir);
    {
      // The inner scope closes this capture and its pool before the listing and restoring below
      // open their own.
      test::NoticeCapture notices;
      WorkerPool pool(threads);
      EXPECT_TRUE(TestArchive(dir.prefix(), "a.z", pool));
      EXPECT_TRUE(notices.notices().empty());
    }
    EXPECT_TRUE(test::Snapshot(dir) == before);
    Listed listed = List(dir.prefix(), "a.z");
    EXPECT_EQ(listed.lines, c.listing);
    EXPECT_TRUE(listed.notices.empty());
    EXPECT_TRUE(listed.sound);

    // Stays open to the end of the loop body, so the check after recovering covers restoring and
    // recovering together.
    test::NoticeCapture notices;
    WorkerPool pool(threads);
    UnCompressArchive(dir.prefix(), "a.z", pool);
    EXPECT_TRUE(notices.notices().empty());
    for (const auto& [name, bytes] : c.files)
      EXPECT_TRUE(test::ReadBytes(dir.file(name)) == bytes) << name;
    // The one extra entry is the archive itself; a temporary file left behind would break the
    // count.
    EXPECT_EQ(dir.Entries().size(), c.files.size() + 1);

    // Recovering a sound archive is restoring it: the same files, nothing shown.
    test::TempDir again;
    // A fresh folder, because files already restored in the first one would hide a member that
    // recovering failed to write.
    test::WriteBytes(again.file("a.z"), c.archive);
    const RecoverOutcome outcome = RecoverArchive(again.prefix(), "a.z", pool);
    EXPECT_TRUE(notices.notices().empty());
    EXPECT_TRUE(outcome.whole && outcome.lost.empty());
    EXPECT_TRUE(RecoverySummary(outcome).empty());
    EXPECT_EQ(outcome.recovered, static_cast<int>(c.files.size()));
    for (const auto& [name, bytes] : c.files)
      EXPECT_TRUE(test::ReadBytes(again.file(name)) == bytes) << name;
    EXPECT_EQ(again.Entries(), dir.Entries());
  }
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundArchiveTest, ::testing::ValuesIn(SoundCases()),
                         test::NameFromWhat());

TEST(SoundArchiveTest, ThirteenPackedMembersListWithTheSizesPacked) {
  test::TempDir dir;
  std::vector<std::size_t> packed;
  // Walks `kMemberSizes` in step with MemberList, so both must keep the same order; it is set back
  // to 0 before the second walk.
  std::size_t i = 0;
  for (const MemberRow& row : MemberList()) {
    test::WriteBytes(dir.file(row.name),
                     test::Pattern(test::kMemberSizes[i], static_cast<std::uint32_t>(i)));
    ++i;
  }
  test::NoticeCapture notices;
  WorkerPool pool(4);
  CompressFilesIntoArchive(dir.prefix(), pool);
  const std::string archive = test::ArchiveNameToday();
  const Bytes bytes = test::ReadBytes(dir.file(archive));
  // Stops here on a notice, since the checks below mean nothing if packing went wrong.
  ASSERT_TRUE(notices.notices().empty());

  EXPECT_TRUE(TestArchive(dir.prefix(), archive, pool));
  Listed listed = List(dir.prefix(), archive);
  EXPECT_TRUE(listed.notices.empty());
  // The raw sizes are the files' sizes and the stored sizes add up to the archive.
  std::istringstream lines(listed.lines);
  std::string line;
  std::int64_t stored = 0;
  i = 0;
  for (const MemberRow& row : MemberList()) {
    ASSERT_TRUE(std::getline(lines, line)) << row.name;
    // For a line "300, tab, 120, tab, name" the tabs are at 3 and 7, so the stored size is the 3
    // characters from position 4.
    std::size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
    EXPECT_EQ(line.substr(0, tab), std::to_string(test::kMemberSizes[i]));
    EXPECT_EQ(line.substr(tab2 + 1), row.name);
    stored += std::stoll(line.substr(tab + 1, tab2 - tab - 1));
    ++i;
  }
  // No line may follow the last member: without a terminal there is no totals line.
  EXPECT_FALSE(std::getline(lines, line));
  // Equality means the members account for each byte of the archive, with nothing before, between
  // or after them uncounted.
  EXPECT_EQ(stored, static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(notices.notices().empty());
}

TEST(ListArchiveTest, ATerminalGetsAHeaderAndTheTotals) {
  test::TempDir dir;
  SoundCase c = Packed({{"a.dat", "a.dat", Bytes(1000, 'a')}, {"b", "b", {}}});
  test::WriteBytes(dir.file("a.z"), c.archive);
  Listed listed = List(dir.prefix(), "a.z", true);
  // What remains after b's 10 bytes belongs to a.dat, which spares the test from knowing how well
  // its data compresses.
  const std::size_t aStored = c.archive.size() - 10;  // b: marker, "b\0", end marker
  char ratio[16];
  // Total raw size over total stored size: an archive of 40 bytes would give 25.00.
  std::snprintf(ratio, sizeof ratio, "%.2f", 1000.0 / static_cast<double>(c.archive.size()));
  EXPECT_EQ(listed.lines,
            "raw\tstored\tname\n"
            "1000\t" +
                std::to_string(aStored) + "\ta.dat\n" +
                "0\t10\tb\n"
                "1000\t" +
                std::to_string(c.archive.size()) + "\t2 members, ratio " + ratio + "\n");
  // A damaged archive gets no totals line.
  test::WriteBytes(dir.file("cut.z"), Bytes(c.archive.begin(), c.archive.end() - 1));
  // The lost byte belongs to b's end marker. The header and a.dat's line are already out when the
  // reader gets there, so they stay, while b gets no line.
  listed = List(dir.prefix(), "cut.z", true);
  EXPECT_EQ(listed.lines, "raw\tstored\tname\n1000\t" + std::to_string(aStored) + "\ta.dat\n");
  EXPECT_EQ(listed.notices, (std::vector<std::string>{kArchiveReadError, kMemberFailed}));
}

TEST(ListArchiveTest, ControlBytesInNamesAreEscaped) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  // 0x1F and 0x7F are edges of the escaped ranges, and 0x7E, the tilde, must pass unchanged. The
  // tilde also ends the hex escape in the source: a b straight after \x7F would be read as another
  // hex digit.
  std::vector<Case> cases = {{"a\x01\x1F\x7F~b", "a\\x01\\x1F\\x7F~b"}};
  // Windows-1252's undefined 0x81 reads as the C1 control U+0081, which is escaped too.
  if (AnsiCodePage() == 1252) cases.push_back({"b\xE9\x81", "b\xC3\xA9\\xC2\\x81"});
  for (const Case& c : cases) {
    test::TempDir dir;
    Bytes member = ArchiveWriter().Member(c.stored, Bytes(3, 'x'), true).bytes;
    test::WriteBytes(dir.file("a.z"), member);
    Listed listed = List(dir.prefix(), "a.z");
    // Picks out the first row only; the Windows-1252 row has 0xE9 at this position and is listed
    // on Windows too.
    if (!test::kPosix && c.stored[1] == '\x01') {
      // Windows refuses control characters in file names, so restoring refuses the name and
      // listing with it.
      EXPECT_EQ(listed.lines, "");
      EXPECT_EQ(listed.notices, (std::vector<std::string>{kOutputOpenError, kMemberFailed}));
      continue;
    }
    EXPECT_EQ(listed.lines, "3\t" + std::to_string(member.size()) + "\t" + c.shown + "\n");
    EXPECT_TRUE(listed.notices.empty());
  }
}

// The damage table: after a sound first member, one damaged member marked last.
class DamagedArchiveTest : public ::testing::TestWithParam<test::DamageRow> {
 protected:
  void SetUp() override {
    first_ = test::Pattern(70000, 1);
    // Kept apart from the archive because its size serves twice: as the stored size in the
    // listing, and as the offset where the damaged member begins.
    firstMember_ = ArchiveWriter().Member("first.dat", first_, false).bytes;
    archive_ = firstMember_;
    const Bytes& victim = GetParam().get().victim;
    archive_.insert(archive_.end(), victim.begin(), victim.end());
  }
  Bytes first_;
  Bytes firstMember_;
  Bytes archive_;
};

TEST_P(DamagedArchiveTest, TestShowsRestoresMessagesAndChangesNothing) {
  const test::DamageCase& c = GetParam().get();
  const std::string& what = GetParam().what();
  for (int threads : {1, 3}) {
    test::TempDir dir;
    test::WriteBytes(dir.file("a.z"), archive_);
    // A file already under the damaged member's name, so that testing would be caught replacing or
    // removing it, not just creating it.
    test::WriteBytes(dir.file("victim.dat"), test::ToBytes("older"));
    const test::FolderState before = test::Snapshot(dir);
    test::StreamFaultReset reset;
    // The hint names a recovery folder after the current date, so the date has to be fixed before
    // testing runs for the expected text to match.
    SetLocalDate("20261223");
    test::NoticeCapture notices;
    WorkerPool pool(threads);
    EXPECT_FALSE(TestArchive(dir.prefix(), "a.z", pool));
    EXPECT_EQ(notices.notices(), c.messages) << what;
    // Every line, with where the damage is after the last message but one, and a hint that
    // recovers into a new folder beside the archive.
    EXPECT_EQ(notices.lines(),
              test::DamageLines(
                  c, dir.file("a.z"), 2, static_cast<std::int64_t>(firstMember_.size()),
                  dir.prefix() + "recovered-20261223" + kPathSeparator + " " + dir.file("a.z")))
        << what;
    EXPECT_TRUE(test::Snapshot(dir) == before) << what;
    // Streams must be closed on the failing paths as well.
    EXPECT_EQ(OpenStreamCount(), 0);
  }
}

TEST_P(DamagedArchiveTest, ListShowsTheMembersBeforeTheDamageThenItsMessages) {
  const test::DamageCase& c = GetParam().get();
  const std::string& what = GetParam().what();
  test::TempDir dir;
  test::WriteBytes(dir.file("a.z"), archive_);
  Listed listed = List(dir.prefix(), "a.z");
  std::string expected = "70000\t" + std::to_string(firstMember_.size()) + "\tfirst.dat\n";
  // Set when the damage lies where listing does not look; it is then the raw size listing still
  // prints for the damaged member. When unset, listing must stop there with restoring's messages.
  if (c.listedRaw) {
    // Damage inside compressed data is for testing to find.
    expected +=
        std::to_string(*c.listedRaw) + "\t" + std::to_string(c.victim.size()) + "\tvictim.dat\n";
    EXPECT_TRUE(listed.notices.empty()) << what;
  } else {
    EXPECT_EQ(listed.notices, c.messages) << what;
    // The last argument is empty because listing gives no recovery hint, where testing names a
    // folder to recover into.
    EXPECT_EQ(listed.noticeLines,
              test::DamageLines(c, dir.file("a.z"), 2,
                                static_cast<std::int64_t>(firstMember_.size()), ""))
        << what;
  }
  EXPECT_EQ(listed.lines, expected) << what;
  EXPECT_EQ(listed.sound, c.listedRaw.has_value());
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.z"});
  EXPECT_EQ(OpenStreamCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedArchiveTest, ::testing::ValuesIn(test::DamageCases()),
                         test::NameFromWhat());

TEST(TestArchiveTest, RefusesWhatRestoringRefusesBeforeWriting) {
  // A name longer than the folder's file system takes, and a directory where the file goes.
  for (bool directory : {false, true}) {
    test::TempDir dir;
    // One byte over the usual limit of 255 for a file name.
    std::string name = directory ? "sub" : std::string(256, 'L');
    if (directory) fs::create_directory(dir.file("sub"));
    test::WriteBytes(dir.file("x.z"), ArchiveWriter()
                                          .Member("ok.dat", test::Pattern(10, 1), false)
                                          .Member(name, test::Pattern(10, 1), true)
                                          .bytes);
    // Has to follow the creation of both the directory and the archive, or the test's own setup
    // would count as a change.
    const test::FolderState before = test::Snapshot(dir);
    test::NoticeCapture notices;
    WorkerPool pool(2);
    EXPECT_FALSE(TestArchive(dir.prefix(), "x.z", pool));
    EXPECT_TRUE(test::Snapshot(dir) == before);
    // Runs only after the snapshot is compared, because restoring writes the sound member before
    // it refuses the next.
    UnCompressArchive(dir.prefix(), "x.z", pool);
    const std::vector<std::string> once = {kOutputOpenError, kMemberFailed};
    std::vector<std::string> twice = once;
    // One capture spans both runs, so the same pair of messages is expected twice, testing's first
    // and then restoring's.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(notices.notices(), twice);
  }
}

TEST(TestArchiveTest, AMissingArchiveGivesFopenFailed) {
  test::TempDir dir;
  test::NoticeCapture notices;
  WorkerPool pool(1);
  EXPECT_FALSE(TestArchive(dir.prefix(), "missing.z", pool));
  EXPECT_FALSE(List(dir.prefix(), "missing.z").sound);
  EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveOpenError});
  EXPECT_TRUE(dir.Entries().empty());
}

// A small archive checked in with its listing: a change of the format, of the reader or of
// the listing shows here.
TEST(CheckedInArchiveTest, ListsTestsAndRestoresAsItDidWhenItWasMade) {
  // File names are appended directly, so the definition must end with a path separator.
  const std::string data = VEK_TEST_DATA_DIR;
  // Compared byte for byte, so converting the line endings of the checked-in listing would fail
  // the test.
  const Bytes expectedListing = test::ReadBytes(data + "small.z.list");
  Listed listed = List(data, "small.z");
  EXPECT_EQ(listed.lines, std::string(expectedListing.begin(), expectedListing.end()));
  EXPECT_TRUE(listed.notices.empty());

  test::TempDir dir;
  // Restoring writes beside the archive, so it works on a copy and leaves the data folder as it
  // was.
  fs::copy_file(test::Utf8Path(data + "small.z"), dir.path() / "small.z");
  test::NoticeCapture notices;
  WorkerPool pool(2);
  EXPECT_TRUE(TestArchive(dir.prefix(), "small.z", pool));
  UnCompressArchive(dir.prefix(), "small.z", pool);
  EXPECT_TRUE(notices.notices().empty());
  Bytes cnf, week, box;
  for (int i = 0; i < 75; ++i)
    cnf.insert(cnf.end(), {'v', 'e', 'k', '\n'});
  for (int i = 0; i < 65536; ++i)
    week.push_back(static_cast<unsigned char>('a' + i % 26));
  // Lines of 79 digits and a newline. As 80 is a multiple of 10, each line starts again at 0, and
  // 70,000 bytes make exactly 875 lines.
  for (int i = 0; i < 70000; ++i)
    box.push_back(static_cast<unsigned char>(i % 80 == 79 ? '\n' : '0' + i % 10));
  EXPECT_TRUE(test::ReadBytes(dir.file("VekArchive.cnf")) == cnf);
  EXPECT_TRUE(test::ReadBytes(dir.file("ModelData.dat")).empty());
  EXPECT_TRUE(test::ReadBytes(dir.file("ModelWeek.dat")) == week);
  EXPECT_TRUE(test::ReadBytes(dir.file("CableBoxArchive1.dat")) == box);
  // The four members and the copied archive.
  EXPECT_EQ(dir.Entries().size(), 5u);
}

// Output that cannot be written ends the listing at once with the output's own notice, and
// says nothing about the archive.
TEST(ListArchiveTest, ALineThatCannotBeWrittenEndsTheListing) {
  test::TempDir dir;
  test::WriteBytes(dir.file("a.z"), ArchiveWriter()
                                        .Member("a", test::Pattern(10, 1), false)
                                        .Member("b", test::Pattern(10, 2), false)
                                        .Member("c", test::Pattern(10, 3), true)
                                        .bytes);
  for (bool forTerminal : {false, true}) {
    // Refuses each line in turn: three members for a pipe, and for a terminal the header and the
    // totals as well. With 5, every member is already listed and the listing must still fail.
    for (int refused = 1; refused <= (forTerminal ? 5 : 3); ++refused) {
      int lines = 0;
      test::NoticeCapture notices;
      EXPECT_FALSE(ListArchive(
          dir.prefix(), "a.z",
          [&lines, refused](const std::string&) {
            // Acts as a failing output would: it takes the lines before the chosen one, then shows
            // its own notice and returns false.
            if (++lines < refused) return true;
            ShowNotice("write error");
            return false;
          },
          forTerminal));
      // Equal counts mean the callback is not called again once it has refused a line.
      EXPECT_EQ(lines, refused);
      EXPECT_EQ(notices.notices(), std::vector<std::string>{"write error"});
    }
  }
}

}  // namespace
}  // namespace vek
