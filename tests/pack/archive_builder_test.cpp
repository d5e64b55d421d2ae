// The pack command: the fixed member list in its order, the day's archive name, and an
// archive that stays readable and whole whatever fails.
#include "pack/archive_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  for (const MemberRow& row : MemberList())
    names.push_back(row.name);
  return names;
}

std::vector<std::string> NamesOf(const std::vector<test::DecodedMember>& members) {
  std::vector<std::string> names;
  for (const auto& m : members)
    names.push_back(m.name);
  return names;
}

class ArchiveBuilderTest : public ::testing::Test {
 protected:
  // Writes the named files, each with content of its own.
  void MakeFiles(const std::vector<std::string>& names, std::size_t size = 1000) {
    std::uint32_t seed = 1;
    for (const std::string& n : names) {
      contents_[n] = test::Pattern(size + std::size_t{seed} * 17, seed);
      test::WriteBytes(dir_.file(n), contents_[n]);
      ++seed;
    }
  }
  std::string ArchivePath() const { return ArchivePathFor(dir_.prefix(), LocalDateYmd()); }
  void Pack(int threads = 1) {
    CompressFilesIntoArchive(
        dir_.prefix(), [this](const std::string& t) { status_ = t; }, threads);
  }
  std::vector<test::DecodedMember> Members() {
    return test::DecodeArchive(test::ReadBytes(ArchivePath()));
  }
  void ExpectContents(const std::vector<test::DecodedMember>& members) {
    for (const auto& m : members)
      EXPECT_TRUE(m.content == contents_[m.name]) << m.name;
  }

  test::TempDir dir_;
  test::NoticeCapture notices_;
  std::map<std::string, Bytes> contents_;
  std::string status_;
};

TEST_F(ArchiveBuilderTest, PacksAllThirteenInOrderAndMarksOnlyTheLast) {
  MakeFiles(AllNames());
  Pack(4);
  EXPECT_EQ(status_, "Compressing");
  EXPECT_TRUE(notices_.notices().empty());
  auto members = Members();
  EXPECT_EQ(NamesOf(members),
            (std::vector<std::string>{
                "DatabaseArchive.dat", "VekArchive.cnf", "ModelData.dat", "ModelWeek.dat",
                "CableBoxArchive9.dat", "CableBoxArchive8.dat", "CableBoxArchive7.dat",
                "CableBoxArchive6.dat", "CableBoxArchive5.dat", "CableBoxArchive4.dat",
                "CableBoxArchive3.dat", "CableBoxArchive2.dat", "CableBoxArchive1.dat"}));
  for (std::size_t i = 0; i < members.size(); ++i)
    EXPECT_EQ(members[i].last, i + 1 == members.size());
  ExpectContents(members);
  EXPECT_EQ(fs::path(ArchivePath()).filename().string(), "ArchiveData-" + LocalDateYmd() + ".z");
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

TEST_F(ArchiveBuilderTest, SkipsMissingFilesKeepingTheOrder) {
  MakeFiles({"VekArchive.cnf", "ModelData.dat", "CableBoxArchive9.dat", "CableBoxArchive6.dat",
             "CableBoxArchive4.dat", "CableBoxArchive1.dat"});
  Pack();
  EXPECT_EQ(NamesOf(Members()),
            (std::vector<std::string>{"VekArchive.cnf", "ModelData.dat", "CableBoxArchive9.dat",
                                      "CableBoxArchive6.dat", "CableBoxArchive4.dat",
                                      "CableBoxArchive1.dat"}));
  EXPECT_TRUE(notices_.notices().empty());
}

TEST_F(ArchiveBuilderTest, NoFilesGiveAnEmptyArchiveAndOnlyTheLastGivesOneMember) {
  test::WriteBytes(dir_.file("unrelated.dat"), test::ToBytes("x"));
  Pack();
  EXPECT_TRUE(fs::exists(ArchivePath()));
  EXPECT_EQ(fs::file_size(ArchivePath()), 0u);

  MakeFiles({"CableBoxArchive1.dat"});
  Pack();
  auto members = Members();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0].last);
  EXPECT_TRUE(notices_.notices().empty());
}

TEST_F(ArchiveBuilderTest, FolderWithoutSeparatorIsAPlainPrefix) {
  fs::create_directory(dir_.file("data"));
  std::string prefix = dir_.prefix() + "data";  // no trailing '/'
  test::WriteBytes(prefix + "DatabaseArchive.dat", test::ToBytes("db"));
  test::WriteBytes(prefix + "CableBoxArchive1.dat", test::ToBytes("cb"));
  test::WriteBytes(dir_.file("data/DatabaseArchive.dat"), test::ToBytes("not this"));
  CompressFilesIntoArchive(prefix, nullptr, 1);
  std::string archive = prefix + "ArchiveData-" + LocalDateYmd() + ".z";
  auto members = test::DecodeArchive(test::ReadBytes(archive));
  EXPECT_EQ(NamesOf(members),
            (std::vector<std::string>{"dataDatabaseArchive.dat", "dataCableBoxArchive1.dat"}));
  EXPECT_TRUE(members[0].content == test::ToBytes("db"));
}

TEST_F(ArchiveBuilderTest, ReplacesTheDaysArchiveWithPlainCreatePermissions) {
  VEK_SKIP_UNLESS_POSIX();
  MakeFiles({"CableBoxArchive1.dat"});
  test::WriteBytes(ArchivePath(), test::ToBytes("yesterday's run"));
  fs::permissions(ArchivePath(), fs::perms::owner_read);
  test::WriteBytes(dir_.file("plain"), {});
  Pack();
  EXPECT_EQ(Members().size(), 1u);
  EXPECT_EQ(fs::status(ArchivePath()).permissions(), fs::status(dir_.file("plain")).permissions());
}

TEST_F(ArchiveBuilderTest, KeepsTheOlderArchiveWhenTheNewOneCannotBeCreated) {
  MakeFiles({"CableBoxArchive1.dat"});
  test::WriteBytes(ArchivePath(), test::ToBytes("older"));
  test::StreamFaultReset reset;
  InjectOpenFault(1, StreamFault::kFail);
  Pack();
  EXPECT_EQ(notices_.notices(),
            std::vector<std::string>{"Couldn't open the archive " + ArchivePath()});
  EXPECT_EQ(test::ReadBytes(ArchivePath()), test::ToBytes("older"));
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

TEST_F(ArchiveBuilderTest, MissingFolderOrADirectoryInTheArchivesPlace) {
  CompressFilesIntoArchive(dir_.prefix() + "missing/", nullptr, 1);
  fs::create_directory(ArchivePath());
  Pack();
  EXPECT_EQ(notices_.notices(),
            (std::vector<std::string>{"Couldn't open the archive " + dir_.prefix() +
                                          "missing/ArchiveData-" + LocalDateYmd() + ".z",
                                      "Couldn't open the archive " + ArchivePath()}));
  EXPECT_FALSE(dir_.HasTemporaryFile());
}

// Three members: DatabaseArchive.dat (1 block: writes 1-5, read 1), VekArchive.cnf (a full
// block and the end marker: writes 6-11, reads 2-3), CableBoxArchive1.dat (2 blocks: writes
// 12-19, reads 4-5). A fault in the middle member cuts exactly that member out.
struct RowFault {
  const char* what;
  bool onWrite;
  std::int64_t nth;
  StreamFault fault;
  const char* message;
  const char* lost;
};

void PrintTo(const RowFault& c, std::ostream* os) {
  *os << c.what;
}

class ArchiveBuilderFaultTest : public ArchiveBuilderTest,
                                public ::testing::WithParamInterface<RowFault> {};

TEST_P(ArchiveBuilderFaultTest, CutsTheFailedMemberOutAndPacksTheRest) {
  const RowFault& c = GetParam();
  contents_["DatabaseArchive.dat"] = test::Pattern(100, 1);
  contents_["VekArchive.cnf"] = test::Pattern(65536, 2);
  contents_["CableBoxArchive1.dat"] = test::Pattern(70000, 3);
  for (const auto& [name, bytes] : contents_)
    test::WriteBytes(dir_.file(name), bytes);
  for (int threads : {1, 3}) {
    test::StreamFaultReset reset;
    test::NoticeCapture notices;
    (c.onWrite ? InjectWriteFault : InjectReadFault)(c.nth, c.fault);
    Pack(threads);
    EXPECT_EQ(notices.notices(), std::vector<std::string>{c.message}) << c.what;
    std::vector<std::string> expected = {"DatabaseArchive.dat", "VekArchive.cnf",
                                         "CableBoxArchive1.dat"};
    std::erase(expected, std::string(c.lost));
    auto members = Members();
    EXPECT_EQ(NamesOf(members), expected) << c.what << " threads " << threads;
    ExpectContents(members);
    EXPECT_FALSE(dir_.HasTemporaryFile());
    EXPECT_EQ(OpenStreamCount(), 0);
  }
}

constexpr const char* kWrite = "Error writing compressed archive.";

INSTANTIATE_TEST_SUITE_P(
    Faults, ArchiveBuilderFaultTest,
    ::testing::Values(
        RowFault{"marker", true, 6, StreamFault::kFail, kWrite, "VekArchive.cnf"},
        RowFault{"name", true, 7, StreamFault::kFail, kWrite, "VekArchive.cnf"},
        RowFault{"length", true, 8, StreamFault::kFail, kWrite, "VekArchive.cnf"},
        RowFault{"raw_length", true, 9, StreamFault::kFail, kWrite, "VekArchive.cnf"},
        RowFault{"data", true, 10, StreamFault::kShort, kWrite, "VekArchive.cnf"},
        RowFault{"end_marker", true, 11, StreamFault::kFail, kWrite, "VekArchive.cnf"},
        RowFault{"read", false, 2, StreamFault::kFail, "Error reading archive input file.",
                 "VekArchive.cnf"},
        RowFault{"read_at_end", false, 3, StreamFault::kFail, "Error reading archive input file.",
                 "VekArchive.cnf"},
        RowFault{"exception", true, 8, StreamFault::kThrow, "injected write failure",
                 "VekArchive.cnf"},
        RowFault{"last_member", true, 17, StreamFault::kFail, kWrite, "CableBoxArchive1.dat"}),
    [](const ::testing::TestParamInfo<RowFault>& info) { return std::string(info.param.what); });

TEST(ArchivePathTest, APathTheSystemCannotHoldFailsBeforeAnyFileIsWritten) {
  std::vector<std::string> folders = {std::string(240, 'p')};  // the name passes 255 bytes
  if (!test::kPosix) {
    // "AC \"\"" takes the two quotes as the folder; then folders that are device names.
    folders.insert(folders.end(), {"\"\"", "NUL .txt/", "COM\xC2\xB2/", "LPT\xC2\xB3.d/"});
  }
  for (const std::string& folder : folders) {
    test::TempDir dir;
    test::NoticeCapture notices;
    const std::string path = ArchivePathFor(dir.prefix() + folder, test::SystemDateYmd());
    CompressFilesIntoArchive(dir.prefix() + folder, nullptr, 1);
    EXPECT_EQ(notices.notices(), std::vector<std::string>{"Couldn't open the archive " + path})
        << folder;
    EXPECT_TRUE(dir.Entries().empty()) << folder;
  }
}

}  // namespace
}  // namespace vek
