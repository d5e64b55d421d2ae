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

TEST(CodePageTest, EveryByteComesBackAsItself) {
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not Windows-1252";
  for (int b = 1; b < 256; ++b) {
    std::string utf8 = AnsiByteToUtf8(static_cast<unsigned char>(b));
    EXPECT_EQ(Utf8ToAnsi(utf8), std::string(1, static_cast<char>(b))) << b;
  }
  EXPECT_EQ(AnsiByteToUtf8(0x80), "\xE2\x82\xAC");
  EXPECT_EQ(AnsiByteToUtf8(0x8D), "\xC2\x8D");
  EXPECT_EQ(AnsiByteToUtf8(0xE9), "\xC3\xA9");
  EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace vek
