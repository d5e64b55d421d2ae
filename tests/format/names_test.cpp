// SPDX-License-Identifier: MIT
// Names: taken from a path, written as a zero-terminated field in the code page, read back
// within the 512-byte limit.
#include "format/names.h"

#include <gtest/gtest.h>

#include "format/messages.h"
#include "platform/codepage.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test::Bytes;

// Slash and backslash both separate, and the last of either kind wins: "a/b\c" and "a\b/c" both
// give "c". A colon counts only after a single leading letter, so "C:ModelData.dat" loses its
// drive while "1:ModelData.dat" stays whole. A path that ends in a separator gives an empty name.
TEST(GetFileNameTest, TakesWhatFollowsTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Data\\ModelData.dat", "ModelData.dat"},
      {"ModelData.dat", "ModelData.dat"},
      {"C:\\Data\\", ""},
      {"C:ModelData.dat", "ModelData.dat"},
      {"x:pre-ModelData.dat", "pre-ModelData.dat"},
      {"C:", ""},
      {"1:ModelData.dat", "1:ModelData.dat"},
      {"C:\\ModelData.dat", "ModelData.dat"},
      {"/srv/data/ModelData.dat", "ModelData.dat"},
      {"/srv/dataDatabaseArchive.dat", "dataDatabaseArchive.dat"},
      {"a/b\\c", "c"},
      {"a\\b/c", "c"},
      {"", ""},
  };
  for (const auto& [path, name] : cases)
    EXPECT_EQ(GetFileName(path), name) << path;
}

TEST(IsPlainFileNameTest, RefusesEverythingThatIsNotAPlainName) {
  // Names only near a temporary file's are plain: upper-case, short or long hex, another end.
  for (const char* ok : {"ModelData.dat", "a", "...", ".hidden", "caf\xC3\xA9", "\x01\x02",
                         ".vekcompress-0123456789AB.tmp", ".vekcompress-0123456789a.tmp",
                         ".vekcompress-0123456789abc.tmp", ".vekcompress-0123456789ab.tmp.dat",
                         "vekcompress-0123456789ab.tmp"}) {
    // Plain does not mean printable: control bytes and three dots pass. The temporary names here
    // miss the reserved form by one detail each, such as 11 or 13 hex digits where it has 12.
    EXPECT_TRUE(IsPlainFileName(ok)) << ok;
  }
  // Refused are the empty name, the two directory names, anything with a slash, backslash or
  // colon, and a temporary file's exact form with 12 lower-case hex digits.
  for (const char* bad : {"", ".", "..", "a/b", "../x", "/tmp/x", "a\\b", "C:x", ":",
                          ".vekcompress-0123456789ab.tmp", ".vekcompress-ffffffffffff.tmp"}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
}

// The notices add up over all the reads of one test, so a check on them covers each ReadFrom call
// made before it.
class NameFieldTest : public ::testing::Test {
 protected:
  // Writes `bytes` to a file and reads one name field from it.
  std::string ReadFrom(const Bytes& bytes) {
    std::string path = dir_.file("f");
    test::WriteBytes(path, bytes);
    StreamCloser in(do_fopen(path, "rb"));
    return test::ReadFileName(in.get());
  }
  test::TempDir dir_;
  test::NoticeCapture notices_;
};

TEST_F(NameFieldTest, WritesTheCodePageBytesAndAZero) {
  // The expected bytes below hold only in this code page, so the test is skipped under another
  // one.
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  std::string path = dir_.file("f");
  FileHandle out = do_fopen(path, "wb");
  EXPECT_TRUE(WriteFileName(out, "ModelData.dat"));
  // The accented letter is the single byte E9 in this code page; the character after it has no
  // byte there and is written as a question mark.
  EXPECT_TRUE(WriteFileName(out, "caf\xC3\xA9\xE6\x97\xA5"));
  do_fclose(out);
  // The zeros are added as characters, because a string literal with a zero inside would be cut
  // off there when converted.
  Bytes expected = test::ToBytes(std::string("ModelData.dat") + '\0' + "caf\xE9?" + '\0');
  EXPECT_EQ(test::ReadBytes(path), expected);
  // 13 letters and a zero make 14; c, a, f, E9, the question mark and a zero make 6.
  EXPECT_EQ(test::ReadBytes(path).size(), 14u + 6u);
}

TEST_F(NameFieldTest, WriteFailsOnAShortWrite) {
  test::StreamFaultReset reset;
  FileHandle out = do_fopen(dir_.file("f"), "wb");
  InjectWriteFault(1, StreamFault::kShort);
  EXPECT_FALSE(WriteFileName(out, "ModelData.dat"));
  do_fclose(out);
}

// The zero counts towards the 512 bytes, which leaves 511 for the name. The 'x' after it shows
// that reading stops at the zero.
TEST_F(NameFieldTest, ReadsUpTo511BytesAndReportsAnOverrun) {
  Bytes name511(511, 'n');
  Bytes field = name511;
  field.push_back(0);
  field.push_back('x');
  EXPECT_EQ(ReadFrom(field), std::string(511, 'n'));
  EXPECT_TRUE(notices_.notices().empty());

  // Here the zero is the 513th byte, one too late: the name is dropped whole, not shortened, and a
  // message is given.
  Bytes name512(512, 'n');
  name512.push_back(0);
  EXPECT_EQ(ReadFrom(name512), "");
  Bytes run600(600, 'n');
  EXPECT_EQ(ReadFrom(run600), "");
  EXPECT_EQ(notices_.notices(), (std::vector<std::string>{kFilenameOverrun, kFilenameOverrun}));
}

// An overrun needs a 513th byte. 512 letters followed by a zero are reported in the test above,
// while 512 letters and then the end of the file are only a name cut off, which stays silent.
TEST_F(NameFieldTest, AnEndInsideTheNameOrAnEmptyFieldGivesNothingAndNoMessage) {
  EXPECT_EQ(ReadFrom(test::ToBytes("Model")), "");
  EXPECT_EQ(ReadFrom(Bytes{0, 'a'}), "");
  EXPECT_EQ(ReadFrom(Bytes(512, 'n')), "");  // 512 bytes, then the end: no 513th byte
  EXPECT_TRUE(notices_.notices().empty());
}

TEST_F(NameFieldTest, ReadsCodePageBytesAsCharacters) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  // 0x80 is the euro sign in this code page. 0x8D has no character assigned and comes back as the
  // control character U+008D, so no byte is lost.
  EXPECT_EQ(ReadFrom(Bytes{'c', 'a', 'f', 0xE9, 0x80, 0x8D, 0}), "caf\xC3\xA9\xE2\x82\xAC\xC2\x8D");
  EXPECT_TRUE(CanStoreFileName("caf\xC3\xA9\xE2\x82\xAC\xC2\x8D"));
  // WriteFileName would put question marks for such characters and still return true, so this
  // check is what tells a caller beforehand that a name would be changed.
  EXPECT_FALSE(CanStoreFileName("\xE6\x95\xB0\xE6\x8D\xAE-DatabaseArchive.dat"));
}

TEST_F(NameFieldTest, ReadsADoubleByteNameAsAWhole) {
  if (AnsiCodePage() != 932) GTEST_SKIP() << "the ANSI code page is not 932";
  // デ ー タ, each two bytes; read one byte at a time they would become other characters.
  const std::string utf8 = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF-ModelData.dat";
  // The second bytes 66, 5B and 5E are also the ASCII characters f, [ and ^, so a reader has to
  // take each pair together.
  Bytes field = {0x83, 0x66, 0x81, 0x5B, 0x83, 0x5E};
  for (char c : std::string("-ModelData.dat"))
    field.push_back(static_cast<unsigned char>(c));
  field.push_back(0);
  EXPECT_EQ(ReadFrom(field), utf8);
  EXPECT_TRUE(CanStoreFileName(utf8));
  std::string path = dir_.file("w");
  FileHandle out = do_fopen(path, "wb");
  EXPECT_TRUE(WriteFileName(out, utf8));
  do_fclose(out);
  // Writing must give back the very bytes that were read, including the double-byte pairs and the
  // closing zero.
  EXPECT_EQ(test::ReadBytes(path), field);
}

}  // namespace
}  // namespace vek
