// SPDX-License-Identifier: MIT
// One file becomes one member with the exact layout of the format, for every thread count,
// through the very run that packing makes; every failure shows its one message, its member is
// cut back out of the archive and packing goes on with the next file.
#include "pack/member_compressor.h"

#include <gtest/gtest.h>

#include "codec/block_codec.h"
#include "format/messages.h"
#include "platform/codepage.h"
#include "support/case_table.h"
#include "support/fault_rows.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test::Bytes;

// Packs the files at `paths` in one run into a fresh archive file and returns the archive's
// bytes; `result`, when given, says whether every member was packed or absent.
Bytes Pack(const test::TempDir& dir, const std::vector<std::string>& paths, int threads,
           bool* result = nullptr) {
  std::string archive = dir.file("archive.z");
  {
    StreamCloser out(do_fopen(archive, "wb"));
    EXPECT_NE(out.get(), 0);
    WorkerPool pool(threads);
    const PackOutcome outcome = CompressFilesIntoStream(paths, out.get(), &pool);
    EXPECT_TRUE(outcome.trusted);
    if (result != nullptr) *result = outcome.trusted && !outcome.anyFailed;
  }
  return test::ReadBytes(archive);
}

Bytes PackOne(const test::TempDir& dir, const std::string& path, int threads,
              bool* result = nullptr) {
  return Pack(dir, {path}, threads, result);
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
  Bytes archive = PackOne(dir, dir.file("ModelData.dat"), threads, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(notices.notices().empty());
  EXPECT_EQ(OpenStreamCount(), 0);

  std::vector<test::DecodedMember> members = test::DecodeArchive(archive);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0].last);  // the run's last path
  EXPECT_EQ(members[0].name, "ModelData.dat");
  EXPECT_EQ(members[0].rawLengths, c.rawLengths);
  EXPECT_EQ(members[0].endMarker, c.endMarker);
  EXPECT_TRUE(members[0].content == content);
  if (std::string(BlockCodecName()) == "zlib") {
    // Each block is exactly zlib's level 9 of its bytes.
    EXPECT_TRUE(archive == test::ArchiveWriter().Member("ModelData.dat", content, true).bytes);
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
                       ::testing::Values(1, 2, 3, 8)),
    [](const ::testing::TestParamInfo<std::tuple<LayoutCase, int>>& p) {
      return std::to_string(std::get<0>(p.param).size) + "bytes_" +
             std::to_string(std::get<1>(p.param)) + "threads";
    });

// The last path's member is packed marked last (every other as one that others follow).
TEST(MemberCompressorTest, EmptyFileBytes) {
  test::TempDir dir;
  test::WriteBytes(dir.file("ModelWeek.dat"), {});
  Bytes archive = PackOne(dir, dir.file("ModelWeek.dat"), 1);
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
  EXPECT_TRUE(PackOne(dir, dir.file("missing.dat"), 4, &ok).empty());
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
    Bytes archive = PackOne(dir, dir.file(c.name), 2, &ok);
    EXPECT_EQ(OpenStreamCount(), 0);
    if (*c.stored == '\0') {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(notices.notices(), std::vector<std::string>{kInputReadError}) << c.name;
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
      test::DecodeArchive(PackOne(dir, dir.file("n.dat"), 2));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0].content == content);
}

// Write calls when packing a 3-block file of 150,000 bytes: 1 marker, 2 name, then per block
// compressed length, raw length, data (3-5, 6-8, 9-11). Reads: one per block (1-3). A small
// file packed after it shows that the failed member is cut back whole and packing goes on.
class MemberFaultTest : public ::testing::TestWithParam<test::StreamFaultRow> {};

TEST_P(MemberFaultTest, ShowsOneMessageCutsTheMemberBackAndGoesOn) {
  const test::StreamFaultRow& c = GetParam();
  test::TempDir dir;
  test::WriteBytes(dir.file("VekArchive.cnf"), test::Pattern(150000, 11));
  test::WriteBytes(dir.file("ModelData.dat"), test::Pattern(1000, 12));
  const Bytes next = PackOne(dir, dir.file("ModelData.dat"), 1);
  ASSERT_FALSE(next.empty());

  for (int threads : {1, 2, 3, 8}) {
    test::StreamFaultReset reset;
    test::NoticeCapture notices;
    test::InjectRowFault(c);
    bool ok = true;
    Bytes archive =
        Pack(dir, {dir.file("VekArchive.cnf"), dir.file("ModelData.dat")}, threads, &ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(notices.notices(), std::vector<std::string>{c.message}) << c.what;
    EXPECT_EQ(OpenStreamCount(), 0);
    // Nothing of the failed member is left: the archive holds the next member alone.
    EXPECT_TRUE(archive == next) << c.what << " threads " << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MemberFaultTest,
    ::testing::Values(
        test::StreamFaultRow{"marker", true, 1, StreamFault::kFail, kArchiveWriteError},
        test::StreamFaultRow{"name", true, 2, StreamFault::kShort, kArchiveWriteError},
        test::StreamFaultRow{"compressed length", true, 6, StreamFault::kFail, kArchiveWriteError},
        test::StreamFaultRow{"raw length", true, 7, StreamFault::kFail, kArchiveWriteError},
        test::StreamFaultRow{"data", true, 8, StreamFault::kFail, kArchiveWriteError},
        test::StreamFaultRow{"short data write", true, 11, StreamFault::kShort, kArchiveWriteError},
        test::StreamFaultRow{"first read", false, 1, StreamFault::kFail, kInputReadError},
        test::StreamFaultRow{"second read", false, 2, StreamFault::kFail, kInputReadError},
        test::StreamFaultRow{"short read from an error", false, 2, StreamFault::kShort,
                             kInputReadError},
        // A C++ exception is shown as a notice of its text.
        test::StreamFaultRow{"read throws", false, 2, StreamFault::kThrow, "injected read failure"},
        test::StreamFaultRow{"write throws", true, 9, StreamFault::kThrow,
                             "injected write failure"}),
    test::NameFromWhat());

TEST(MemberCompressorTest, FailedEndMarkerIsAWriteError) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  test::NoticeCapture notices;
  test::WriteBytes(dir.file("f.dat"), test::Pattern(65536, 1));
  InjectWriteFault(6, StreamFault::kFail);  // marker, name, 3 block writes, then the end marker
  bool ok = true;
  EXPECT_TRUE(PackOne(dir, dir.file("f.dat"), 1, &ok).empty());  // cut back whole
  EXPECT_FALSE(ok);
  EXPECT_EQ(notices.notices(), std::vector<std::string>{kArchiveWriteError});
}

}  // namespace
}  // namespace vek
