// SPDX-License-Identifier: MIT
// The 32-bit fields: the byte-run converter and the field writer and readers.
#include "format/number_fields.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vek {
namespace {

using test::Bytes;

// `start` and `end` are indexes into `bytes`, both inclusive. The result is a double, which holds
// -1 and 4294967295 alike exactly; no 32-bit integer type has room for both.
struct NumCase {
  Bytes bytes;
  std::int32_t start, end;
  bool unSigned;
  double expected;
};

// Each further byte weighs 256 times more: 70 11 00 00 is 112 + 17 * 256 = 4464. With start 1 and
// end 2, AA 34 12 skips the AA and gives 52 + 18 * 256 = 4660. When `end` lies before `start`, the
// byte at `start` alone is the result.
TEST(BytesToNumExTest, ConvertsRunsLowestByteFirst) {
  const NumCase cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 3, false, -1.0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 3, true, 4294967295.0},
      {{0x00, 0x00, 0x01, 0x00}, 0, 3, false, 65536.0},
      {{0x70, 0x11, 0x00, 0x00}, 0, 3, false, 4464.0},
      {{0x6D, 0xC7, 0xAD, 0x43}, 0, 3, false, 1135462253.0},
      {{0x00, 0x00, 0x00, 0x80}, 0, 3, false, -2147483648.0},
      {{0x3B, 0x89, 0xC1, 0xA7}, 0, 3, true, 2814478651.0},
      {{0xFF}, 0, 0, false, 255.0},  // one byte is never signed
      {{0xAA, 0x34, 0x12}, 1, 2, false, 4660.0},
      {{0x01, 0x02}, 1, 0, false, 2.0},  // the loop does not run
      {{0x01, 0x02}, 0, 2, false, 0.0},  // past the end: a failure gives 0
      {{0x01, 0x02}, -1, 1, false, 0.0},
      {{0x01, 0x02}, 2, 2, false, 0.0},
  };
  for (const NumCase& c : cases) {
    EXPECT_EQ(BytesToNumEx(c.bytes, c.start, c.end, c.unSigned), c.expected)
        << c.start << ".." << c.end;
  }
}

// 65536 is 0x00010000, so its only set byte comes third in the file. Zero still takes four bytes,
// since the fields have a fixed width.
TEST(NumberFieldsTest, WriteLongWritesLowestByteFirst) {
  test::TempDir dir;
  std::string path = dir.file("f");
  FileHandle out = do_fopen(path, "wb");
  EXPECT_TRUE(WriteLong(out, -1));
  EXPECT_TRUE(WriteLong(out, 65536));
  EXPECT_TRUE(WriteLong(out, 0));
  do_fclose(out);
  EXPECT_EQ(test::ReadBytes(path),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0}));
}

TEST(NumberFieldsTest, WriteLongFailsOnAFailedOrShortWrite) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  FileHandle out = do_fopen(dir.file("f"), "wb");
  InjectWriteFault(1, StreamFault::kFail);
  EXPECT_FALSE(WriteLong(out, 7));
  // Clearing first makes 1 mean the next write again, not the one that has already failed.
  ClearStreamFaults();
  InjectWriteFault(1, StreamFault::kShort);
  EXPECT_FALSE(WriteLong(out, 7));
  do_fclose(out);
}

// The two bytes left give 5 + 1 * 256 = 261. Zero at the end of the stream looks the same as a
// stored zero, so this reader cannot tell a caller that the data ran out.
TEST(NumberFieldsTest, ReadLongFillsMissingBytesWithZeros) {
  test::TempDir dir;
  std::string path = dir.file("f");
  test::WriteBytes(path, {0x70, 0x11, 0x00, 0x00, 0x05, 0x01});
  FileHandle in = do_fopen(path, "rb");
  EXPECT_EQ(test::ReadLong(in), 4464);
  EXPECT_EQ(test::ReadLong(in), 261);  // only 05 01 were left
  EXPECT_EQ(test::ReadLong(in), 0);    // the end of the stream
  do_fclose(in);
}

// Success is in the return value, not in the number: four FF bytes are a valid -1. Two leftover
// bytes and the bare end of the stream both give false.
TEST(NumberFieldsTest, ReadFullLongRefusesAFieldCutOff) {
  test::TempDir dir;
  std::string path = dir.file("f");
  test::WriteBytes(path, {0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x01});
  FileHandle in = do_fopen(path, "rb");
  std::int32_t v = 0;
  EXPECT_TRUE(ReadFullLong(in, v));
  EXPECT_EQ(v, -1);
  EXPECT_FALSE(ReadFullLong(in, v));
  EXPECT_FALSE(ReadFullLong(in, v));
  do_fclose(in);
}

// Every bit of every byte of both markers counts: a marker one bit off is no marker at all.
TEST(MarkerTest, ReadMarkerKnowsOnlyTheTwoMarkersWhole) {
  test::TempDir dir;
  const std::string path = dir.file("f");
  // Each call replaces the file, so ReadMarker sees just the given bytes from the start.
  auto kindOf = [&](const Bytes& bytes) {
    test::WriteBytes(path, bytes);
    StreamCloser in(do_fopen(path, "rb"));
    return ReadMarker(in.get());
  };
  const Bytes more(MoreMembersMarker.begin(), MoreMembersMarker.end());
  const Bytes last(LastMemberMarker.begin(), LastMemberMarker.end());
  EXPECT_EQ(kindOf(more), MarkerKind::kMoreMembers);
  EXPECT_EQ(kindOf(last), MarkerKind::kLastMember);
  EXPECT_EQ(kindOf({}), MarkerKind::kIncomplete);
  // Three matching bytes are still incomplete, which keeps a cut-off file apart from one with
  // wrong bytes.
  EXPECT_EQ(kindOf(Bytes(last.begin(), last.end() - 1)), MarkerKind::kIncomplete);
  // Two markers of four bytes with eight bits each give 64 damaged copies. None may be taken for
  // the other marker either, so the two must differ in more than one bit.
  for (const Bytes& marker : {more, last}) {
    for (std::size_t i = 0; i < marker.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes off = marker;
        // The exclusive or is done in a wider integer type, so the result is cast back to a byte.
        off[i] = static_cast<unsigned char>(off[i] ^ (1u << bit));
        EXPECT_EQ(kindOf(off), MarkerKind::kUnrecognised) << "byte " << i << " bit " << bit;
      }
    }
  }
}

TEST(MarkerTest, WriteMarkerWritesTheFourBytesOrSaysFalse) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  const std::string path = dir.file("f");
  {
    // The inner block closes the stream before the file is read back below.
    StreamCloser out(do_fopen(path, "wb"));
    EXPECT_TRUE(WriteMarker(out.get(), LastMemberMarker));
    // The marker just written was write 1, so the fault falls on the next one.
    InjectWriteFault(2, StreamFault::kShort);
    EXPECT_FALSE(WriteMarker(out.get(), MoreMembersMarker));
  }
  // The short write leaves 6D C7 behind the whole marker: false does not mean that nothing was
  // written, so a caller has to remove the remains itself.
  EXPECT_EQ(test::ReadBytes(path), (Bytes{0x3B, 0x89, 0xC1, 0xA7, 0x6D, 0xC7}));
}

}  // namespace
}  // namespace vek
