// SPDX-License-Identifier: MIT
// Names pass between UTF-8 and Windows-1252 as the code page defines them, with '?' for
// whatever it cannot hold.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vek {
namespace {

struct ToAnsiCase {
  const char* utf8;
  const char* ansi;
};

TEST(CodePageTest, Utf8ToAnsi) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  const ToAnsiCase cases[] = {
      {"ModelData.dat", "ModelData.dat"},
      {"caf\xC3\xA9", "caf\xE9"},        // é, Latin-1 range
      {"\xE2\x82\xAC", "\x80"},          // €
      {"\xC5\xB8", "\x9F"},              // Ÿ
      {"\xE2\x84\xA2", "\x99"},          // ™
      {"\xC2\x81\xC2\x9D", "\x81\x9D"},  // the undefined bytes' stand-ins
      {"\xE6\x97\xA5", "?"},             // 日: not in the code page
      // An emoji: one substitute per character here, one per UTF-16 unit on Windows.
      {"\xF0\x9F\x98\x80x", test::kPosix ? "?x" : "??x"},
      {"a\xFF"
       "b",
       "a?b"},             // invalid UTF-8
      {"\xC3", "?"},       // cut-off sequence
      {"\xC0\xAF", "??"},  // overlong '/'
      // An encoded surrogate: one substitute per byte here, fewer on Windows.
      {"\xED\xA0\x80", test::kPosix ? "???" : "??"},
  };
  for (const ToAnsiCase& c : cases)
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
}

// UTF-8 of one code point below U+10000.
std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(CodePageTest, BytesFrom80To9FMatchThePublishedTable) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  // Windows-1252 as published; the five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand
  // for the C1 control of the same value.
  const char32_t kPublished[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
  };
  for (int i = 0; i < 32; ++i) {
    const std::string byte(1, static_cast<char>(0x80 + i));
    const std::string utf8 = Utf8Of(kPublished[i]);
    EXPECT_EQ(AnsiToUtf8(byte), utf8) << std::hex << 0x80 + i;
    std::string back;
    EXPECT_TRUE(Utf8ToAnsiExact(utf8, back)) << std::hex << 0x80 + i;
    EXPECT_EQ(back, byte) << std::hex << 0x80 + i;
  }
}

TEST(CodePageTest, EveryByteComesBackAsItself) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  std::string all;
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    std::string back;
    EXPECT_TRUE(Utf8ToAnsiExact(AnsiToUtf8(byte), back)) << b;
    EXPECT_EQ(back, byte) << b;
    all += byte;
  }
  // As one string, too.
  std::string back;
  EXPECT_TRUE(Utf8ToAnsiExact(AnsiToUtf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST(CodePageTest, ExactConversionRefusesEverySubstitute) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  const ToAnsiCase held[] = {
      {"", ""},
      {"DatabaseArchive.dat", "DatabaseArchive.dat"},
      {"what?.dat", "what?.dat"},  // a '?' that was there is no substitute
      {"caf\xC3\xA9-\xE2\x82\xAC", "caf\xE9-\x80"},
  };
  for (const ToAnsiCase& c : held) {
    std::string ansi;
    EXPECT_TRUE(Utf8ToAnsiExact(c.utf8, ansi)) << c.utf8;
    EXPECT_EQ(ansi, c.ansi) << c.utf8;
  }
  for (const char* lost : {
           "\xE6\x95\xB0\xE6\x8D\xAE-DatabaseArchive.dat",  // 数据-: not in the code page
           "\xC4\x81.dat",                                  // ā: Windows would write 'a'
           "\xF0\x9F\x98\x80",                              // an emoji
           "a\xFF\x62",                                     // invalid UTF-8
           "\xC3",                                          // cut-off sequence
           "\xC0\xAF",                                      // overlong '/'
           "\xED\xA0\x80"                                   // an encoded surrogate
       }) {
    std::string ansi;
    EXPECT_FALSE(Utf8ToAnsiExact(lost, ansi)) << lost;
  }
}

TEST(CodePageTest, DoubleByteCharactersStayWhole) {
  if (AnsiCodePage() != 932) GTEST_SKIP() << "the ANSI code page is not 932";
  // デ ー タ: three characters of two bytes each, the second byte of each below 0x80 or a
  // lead byte of its own when taken alone.
  const std::string ansi = "\x83\x66\x81\x5B\x83\x5E.dat";
  const std::string utf8 = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.dat";
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  std::string back;
  EXPECT_TRUE(Utf8ToAnsiExact(utf8, back));
  EXPECT_EQ(back, ansi);
  EXPECT_FALSE(Utf8ToAnsiExact("caf\xC3\xA9", back));  // é is not in 932
}

TEST(CodePageTest, DoubleByteTextsDecodeExactlyOrNotAtAll) {
  if (AnsiCodePage() != 932) GTEST_SKIP() << "the ANSI code page is not 932";
  for (const char* refused : {"\x83", "caf\x83-", "a\x83.dat", "\xFA\x4A"}) {
    std::string utf8;
    EXPECT_FALSE(AnsiToUtf8Exact(refused, utf8)) << refused;
  }
  // Whatever is taken converts back to the same bytes.
  for (const char* text : {"\x83\x5C", "\x87\x54", "\xA0", "\xFD\xFE\xFF", "\x80", "a.dat"}) {
    std::string utf8;
    std::string back;
    if (AnsiToUtf8Exact(text, utf8)) {
      EXPECT_TRUE(Utf8ToAnsiExact(utf8, back)) << text;
      EXPECT_EQ(back, text);
    }
  }
  std::string utf8;
  EXPECT_TRUE(AnsiToUtf8Exact("\x83\x5C", utf8));
  EXPECT_EQ(utf8, "\xE3\x82\xBD");  // one character, no backslash
}

TEST(CodePageTest, SingleByteTextsAlwaysDecodeExactly) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  std::string all;
  for (int b = 1; b < 256; ++b)
    all += static_cast<char>(b);
  std::string utf8;
  EXPECT_TRUE(AnsiToUtf8Exact(all, utf8));
  EXPECT_EQ(utf8, AnsiToUtf8(all));
}

}  // namespace
}  // namespace vek
