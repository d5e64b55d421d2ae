// One file becomes one member with the exact layout of the format, for every thread count,
// and every failure shows its one message and leaves exactly the blocks before it.
#include "pack/member_compressor.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "codec/block_codec.h"
#include "platform/codepage.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test::Bytes;

// Packs the file at `path` into a fresh archive file and returns the archive's bytes.
Bytes PackOne(const test::TempDir& dir, const std::string& path, bool isLast, int threads,
              bool* result = nullptr) {
  std::string archive = dir.file("archive.z");
  {
    StreamCloser out(do_fopen(archive, "wb"));
    EXPECT_NE(out.get(), 0);
    WorkerPool pool(threads);
    bool ok = CompressFileIntoStream(path, out.get(), isLast, &pool) != MemberResult::kFailed;
    if (result != nullptr) *result = ok;
  }
  return test::ReadBytes(archive);
}

struct LayoutCase {
  std::size_t size;
  std::vector<std::int32_t> rawLengths;
  bool endMarker;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.size << " bytes";
}

class MemberLayoutTest : public ::testing::TestWithParam<std::tuple<LayoutCase, int>> {};

TEST_P(MemberLayoutTest, BlocksAndEndMarkerAsTheFormatGives) {
  const auto& [c, threads] = GetParam();
  test::TempDir dir;
  test::NoticeCapture notices;
  Bytes content = test::Pattern(c.size, 7);
  test::WriteBytes(dir.file("ModelData.dat"), content);
  bool ok = false;
  Bytes archive = PackOne(dir, dir.file("ModelData.dat"), false, threads, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(notices.notices().empty());
  EXPECT_EQ(OpenStreamCount(), 0);

  std::vector<test::DecodedMember> members = test::DecodeArchive(archive);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_FALSE(members[0].last);
  EXPECT_EQ(members[0].name, "ModelData.dat");
  EXPECT_EQ(members[0].rawLengths, c.rawLengths);
  EXPECT_EQ(members[0].endMarker, c.endMarker);
  EXPECT_TRUE(members[0].content == content);
  if (std::string(BlockCodecName()) == "zlib") {
    // Each block is exactly zlib's level 9 of its bytes.
    EXPECT_TRUE(archive == test::ArchiveWriter().Member("ModelData.dat", content, false).bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MemberLayoutTest,
    ::testing::Combine(::testing::Values(LayoutCase{0, {}, true}, LayoutCase{1, {1}, false},
                                         LayoutCase{65535, {65535}, false},
                                         LayoutCase{65536, {65536}, true},
                                         LayoutCase{65537, {65536, 1}, false},
                                         LayoutCase{131072, {65536, 65536}, true},
                                         LayoutCase{9 * 65536 + 100,
                                                    {65536, 65536, 65536, 65536, 65536, 65536,
                                                     65536, 65536, 65536, 100},
                                                    false}),
                       ::testing::Values(1, 2, 3, 8)));

TEST(MemberCompressorTest, EmptyFileAndLastMarkerBytes) {
  test::TempDir dir;
  test::WriteBytes(dir.file("ModelWeek.dat"), {});
  Bytes archive = PackOne(dir, dir.file("ModelWeek.dat"), true, 1);
  Bytes expected = {0x3B, 0x89, 0xC1, 0xA7};
  for (char c : std::string("ModelWeek.dat"))
    expected.push_back(static_cast<unsigned char>(c));
  expected.insert(expected.end(), {0, 0, 0, 0, 0});
  EXPECT_EQ(archive, expected);
}

TEST(MemberCompressorTest, MissingInputWritesAndShowsNothing) {
  test::TempDir dir;
  test::NoticeCapture notices;
  bool ok = false;
  EXPECT_TRUE(PackOne(dir, dir.file("missing.dat"), false, 4, &ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_TRUE(notices.notices().empty());
}

TEST(MemberCompressorTest, ANameTheCodePageCannotHoldIsAReadFailureAndWritesNothing) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  struct NameCase {
    const char* name;    // UTF-8
    const char* stored;  // "" when the member must fail
  };
  const NameCase cases[] = {
      {"caf\xC3\xA9-DatabaseArchive.dat", "caf\xE9-DatabaseArchive.dat"},
      {"\xE2\x82\xAC.dat", "\x80.dat"},
      {"\xE6\x95\xB0\xE6\x8D\xAE-DatabaseArchive.dat", ""},  // 数据-: would be "??-"
      {"\xC4\x81.dat", ""},                                  // ā: a look-alike is no name
  };
  for (const NameCase& c : cases) {
    test::TempDir dir;
    test::NoticeCapture notices;
    test::WriteBytes(dir.file(c.name), test::ToBytes("contents"));
    bool ok = false;
    Bytes archive = PackOne(dir, dir.file(c.name), false, 2, &ok);
    EXPECT_EQ(OpenStreamCount(), 0);
    if (*c.stored == '\0') {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(notices.notices(), std::vector<std::string>{"Error reading archive input file."})
          << c.name;
      EXPECT_TRUE(archive.empty()) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_TRUE(notices.notices().empty()) << c.name;
      std::vector<test::DecodedMember> members = test::DecodeArchive(archive);
      ASSERT_EQ(members.size(), 1u);
      EXPECT_EQ(members[0].name, c.stored);
    }
  }
}

TEST(MemberCompressorTest, IncompressibleBlocksStillFit) {
  test::TempDir dir;
  Bytes content = test::Noise(std::size_t{3} * 65536, 3);
  test::WriteBytes(dir.file("n.dat"), content);
  std::vector<test::DecodedMember> members =
      test::DecodeArchive(PackOne(dir, dir.file("n.dat"), false, 2));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0].content == content);
}

// Write calls when packing a 3-block file of 150,000 bytes: 1 marker, 2 name, then per block
// compressed length, raw length, data (3-5, 6-8, 9-11). Reads: one per block (1-3).
struct FaultCase {
  const char* what;
  bool onWrite;
  std::int64_t nth;
  StreamFault fault;
  const char* message;
  int wholeBlocks;  // blocks left whole in front of the cut (-1: the cut is inside the header)
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.what;
}

class MemberFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MemberFaultTest, ShowsOneMessageAndLeavesTheBlocksBeforeTheFault) {
  const FaultCase& c = GetParam();
  test::TempDir dir;
  Bytes content = test::Pattern(150000, 11);
  test::WriteBytes(dir.file("VekArchive.cnf"), content);
  Bytes whole = PackOne(dir, dir.file("VekArchive.cnf"), false, 1);

  Bytes reference;
  std::vector<std::string> referenceNotices;
  for (int threads : {1, 2, 3, 8}) {
    test::StreamFaultReset reset;
    test::NoticeCapture notices;
    (c.onWrite ? InjectWriteFault : InjectReadFault)(c.nth, c.fault);
    bool ok = true;
    Bytes archive;
    if (c.message == nullptr) {
      EXPECT_THROW(PackOne(dir, dir.file("VekArchive.cnf"), false, threads, &ok),
                   std::runtime_error);
      archive = test::ReadBytes(dir.file("archive.z"));
    } else {
      archive = PackOne(dir, dir.file("VekArchive.cnf"), false, threads, &ok);
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(notices.notices(), std::vector<std::string>{c.message}) << c.what;
    }
    EXPECT_EQ(OpenStreamCount(), 0);
    ASSERT_LE(archive.size(), whole.size());
    EXPECT_TRUE(std::equal(archive.begin(), archive.end(), whole.begin())) << c.what;
    if (c.wholeBlocks >= 0) {
      // The archive ends exactly after the header and the whole blocks.
      test::ArchiveWriter expected;
      expected.Marker(MoreMembersMarker).Name("VekArchive.cnf");
      std::size_t headerSize = expected.bytes.size();
      std::size_t at = headerSize;
      for (int k = 0; k < c.wholeBlocks; ++k) {
        std::int32_t clen = static_cast<std::int32_t>(whole[at] | whole[at + 1] << 8 |
                                                      whole[at + 2] << 16 | whole[at + 3] << 24);
        at += 8 + static_cast<std::size_t>(clen);
      }
      EXPECT_EQ(archive.size(), at) << c.what << " threads " << threads;
    }
    if (threads == 1) {
      reference = archive;
      referenceNotices = notices.notices();
    } else {
      EXPECT_TRUE(archive == reference) << c.what << " threads " << threads;
      EXPECT_EQ(notices.notices(), referenceNotices);
    }
  }
}

constexpr const char* kRead = "Error reading archive input file.";
constexpr const char* kWrite = "Error writing compressed archive.";

INSTANTIATE_TEST_SUITE_P(
    Faults, MemberFaultTest,
    ::testing::Values(FaultCase{"marker", true, 1, StreamFault::kFail, kWrite, -1},
                      FaultCase{"name", true, 2, StreamFault::kShort, kWrite, -1},
                      FaultCase{"compressed length", true, 6, StreamFault::kFail, kWrite, -1},
                      FaultCase{"raw length", true, 7, StreamFault::kFail, kWrite, -1},
                      FaultCase{"data", true, 8, StreamFault::kFail, kWrite, -1},
                      FaultCase{"short data write", true, 11, StreamFault::kShort, kWrite, -1},
                      FaultCase{"first read", false, 1, StreamFault::kFail, kRead, 0},
                      FaultCase{"second read", false, 2, StreamFault::kFail, kRead, 1},
                      FaultCase{"short read from an error", false, 2, StreamFault::kShort, kRead,
                                1},
                      FaultCase{"read throws", false, 2, StreamFault::kThrow, nullptr, -1},
                      FaultCase{"write throws", true, 9, StreamFault::kThrow, nullptr, 2}),
    [](const ::testing::TestParamInfo<FaultCase>& row) {
      std::string name = row.param.what;
      for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(MemberCompressorTest, FailedEndMarkerIsAWriteError) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  test::NoticeCapture notices;
  test::WriteBytes(dir.file("f.dat"), test::Pattern(65536, 1));
  InjectWriteFault(6, StreamFault::kFail);  // marker, name, 3 block writes, then the end marker
  bool ok = true;
  PackOne(dir, dir.file("f.dat"), false, 1, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(notices.notices(), std::vector<std::string>{kWrite});
}

}  // namespace
}  // namespace vek
