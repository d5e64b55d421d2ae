// SPDX-License-Identifier: MIT
// Stored names under a double-byte code page (932): a name field restores, tests and lists as
// exactly the file it names, or all three commands refuse it as a name that is not plain.
// Run under wine with code page 932 by scripts/wine_roundtrip.sh; elsewhere it skips.
#include <gtest/gtest.h>

#include "format/messages.h"
#include "pipeline/worker_pool.h"
#include "platform/codepage.h"
#include "restore/archive_lister.h"
#include "restore/archive_restorer.h"
#include "restore/archive_tester.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test::ArchiveWriter;
using test::Bytes;

struct NameRow {
  const char* what;
  std::string ansi;      // the stored bytes
  const char* restored;  // the UTF-8 name the file takes, or nullptr: refused
};

std::vector<NameRow> NameRows() {
  return {
      {"a lone lead byte at the end", "report\x83", nullptr},
      {"a lead byte before '-'", "caf\x83-DatabaseArchive.dat", nullptr},
      {"a lead byte before '.'", "report\x83.dat", nullptr},
      // 5C is a trail byte here, not a backslash: the name is one character, U+30BD.
      {"83 5C", "\x83\x5C.dat", "\xE3\x82\xBD.dat"},
      {"katakana", "\x83\x66\x81\x5B\x83\x5E.dat", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.dat"},
      // Undefined on some systems and private-use characters on others: either refused or
      // exact, which the checks below hold for every row.
      {"A0", "report\xA0", ""},
      {"FD FE FF", "report\xFD\xFE\xFF", ""},
      {"FD", "report\xFD.dat", ""},
      // Second sequences of characters that have another one: refused where the system keeps
      // to the first.
      {"ED 40", "\xED\x40.dat", ""},
      {"87 90", "\x87\x90.dat", ""},
      // U+2160 has two byte sequences; only the one it converts back to is that character.
      {"87 54, the first of a colliding pair", "\x87\x54.dat", "\xE2\x85\xA0.dat"},
      {"FA 4A, the second of a colliding pair", "\xFA\x4A.dat", nullptr},
  };
}

// Runs AD, AT and AL on `archive` in a fresh folder; returns each command's notices and the
// folder's entries after the restore.
struct Verdicts {
  std::vector<std::string> restore, test, list;
  std::vector<std::string> restoreLines;  // the restore's notices with their details
  std::vector<std::string> entries;
};

Verdicts RunAll(const Bytes& archive) {
  Verdicts v;
  test::TempDir dir;
  test::WriteBytes(dir.file("a.z"), archive);
  WorkerPool pool(2);
  {
    test::NoticeCapture n;
    TestArchive(dir.prefix(), "a.z", pool);
    v.test = n.notices();
  }
  {
    test::NoticeCapture n;
    ListArchive(
        dir.prefix(), "a.z", [](const std::string&) { return true; }, false);
    v.list = n.notices();
  }
  {
    test::NoticeCapture n;
    UnCompressArchive(dir.prefix(), "a.z", pool);
    v.restore = n.notices();
    v.restoreLines = n.lines();
  }
  v.entries = dir.Entries();
  return v;
}

const std::vector<std::string> kRefused = {kArchiveReadError, kMemberFailed};

TEST(CodePageNamesTest, EachNameRestoresAsItselfOrIsRefusedByAllThreeCommands) {
  if (AnsiCodePage() != 932) GTEST_SKIP() << "the ANSI code page is not 932";
  for (const NameRow& row : NameRows()) {
    SCOPED_TRACE(row.what);
    const Bytes content = test::ToBytes(row.what);
    const Verdicts v = RunAll(ArchiveWriter().Member(row.ansi, content, true).bytes);
    EXPECT_EQ(v.test, v.restore);
    EXPECT_EQ(v.list, v.restore);
    std::string utf8;
    const bool exact = AnsiToUtf8Exact(row.ansi, utf8);
    if (row.restored == nullptr || !exact) {
      EXPECT_TRUE(row.restored == nullptr || std::string(row.restored).empty());
      EXPECT_FALSE(exact);
      EXPECT_EQ(v.restore, kRefused);
      // The damage line says why: the bytes are not a name of this code page (they are not
      // an empty name).
      bool said = false;
      for (const std::string& line : v.restoreLines)
        said = said || line.find("the name is not valid in code page 932") != std::string::npos;
      EXPECT_TRUE(said) << ::testing::PrintToString(v.restoreLines);
      EXPECT_EQ(v.entries, (std::vector<std::string>{"a.z"}));
      continue;
    }
    if (*row.restored != '\0') {
      EXPECT_EQ(utf8, row.restored);
    }
    EXPECT_TRUE(v.restore.empty());
    ASSERT_EQ(v.entries.size(), 2u);
    const std::string& made = v.entries[0] == "a.z" ? v.entries[1] : v.entries[0];
    EXPECT_EQ(made, utf8);
    // The file's name is stored as the very same bytes again.
    std::string back;
    EXPECT_TRUE(Utf8ToAnsiExact(made, back));
    EXPECT_EQ(back, row.ansi);
  }
}

TEST(CodePageNamesTest, TheSecondOfTwoSequencesForOneCharacterNeverReplacesTheFirst) {
  if (AnsiCodePage() != 932) GTEST_SKIP() << "the ANSI code page is not 932";
  const Bytes archive = ArchiveWriter()
                            .Member("\x87\x54.dat", test::ToBytes("first"), false)
                            .Member("\xFA\x4A.dat", test::ToBytes("second"), true)
                            .bytes;
  test::TempDir dir;
  test::WriteBytes(dir.file("a.z"), archive);
  WorkerPool pool(2);
  test::NoticeCapture n;
  UnCompressArchive(dir.prefix(), "a.z", pool);
  EXPECT_EQ(n.notices(), kRefused);
  EXPECT_EQ(test::ReadBytes(dir.file("\xE2\x85\xA0.dat")), test::ToBytes("first"));
}

}  // namespace
}  // namespace vek
