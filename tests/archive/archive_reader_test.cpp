// SPDX-License-Identifier: MIT
// The reader returns what it found: the members read and their bytes, and for a damaged archive
// the first damage with its member, name and offset and the messages for it, which it leaves to
// its caller to show.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_reader.h"
#include "archive/quiet_sink.h"
#include "format/messages.h"
#include "platform/streams.h"
#include "support/damage_cases.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test::ArchiveWriter;
using test::Bytes;

// The texts of `notices`, in order.
std::vector<std::string> Texts(const std::vector<Notice>& notices) {
  std::vector<std::string> texts;
  for (const Notice& n : notices)
    texts.push_back(n.text);
  return texts;
}

// Reads "a.z" of `dir` into a QuietSink, with the name rules of `dir`.
ReadFindings ReadQuietly(const test::TempDir& dir, bool readsData, WorkerPool* pool) {
  StreamCloser archive(do_fopen(dir.file("a.z"), "rb"));
  QuietSink sink;
  return ReadMembers(
      archive.get(), sink,
      {.folder = dir.prefix(), .checks = RestoreVerdict::Scope::kNames, .readsData = readsData},
      pool, nullptr);
}

TEST(ArchiveReaderTest, EachDamageComesBackWithItsMemberNameAndOffsetAndShowsNothing) {
  const Bytes first = test::Pattern(70000, 1);
  WorkerPool pool(3);
  for (const test::DamageRow& row : test::DamageCases()) {
    const test::DamageCase& c = row.get();
    const std::string& what = row.what();
    const Bytes archive = ArchiveWriter().Member("first.dat", first, false).Raw(c.victim).bytes;
    const std::int64_t victimStart = static_cast<std::int64_t>(archive.size() - c.victim.size());
    test::TempDir dir;
    test::WriteBytes(dir.file("a.z"), archive);
    for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
      test::NoticeCapture notices;
      const ReadFindings found = ReadQuietly(dir, true, p);
      EXPECT_TRUE(notices.notices().empty()) << what;
      EXPECT_FALSE(found.whole) << what;
      EXPECT_EQ(found.membersRead, 1) << what;
      EXPECT_EQ(found.bytesRead, 70000) << what;
      ASSERT_TRUE(found.damage.has_value()) << what;
      EXPECT_EQ(found.damage->member, 2) << what;
      EXPECT_EQ(found.damage->name, c.name) << what;
      EXPECT_EQ(found.damage->offset, victimStart + c.at) << what;
      EXPECT_EQ(found.damage->what, c.wrong) << what;
      // The reader's messages are those of restoring, less the one that blames the member,
      // which the command adds; the detail line follows the last of them.
      std::vector<std::string> expected(c.messages.begin(), c.messages.end() - 1);
      EXPECT_EQ(Texts(found.notices), expected) << what;
      ASSERT_FALSE(found.notices.empty()) << what;
      EXPECT_EQ(found.notices.back().details,
                (std::vector<std::string>{test::DamageDetail(c, dir.file("a.z"), 2, victimStart)}))
          << what;
    }
  }
}

TEST(ArchiveReaderTest, ASoundArchiveIsWholeWithEveryMemberAndItsBytes) {
  const Bytes archive = ArchiveWriter()
                            .Member("a.dat", test::Pattern(65536, 1), false)
                            .Member("b.dat", test::Pattern(10, 2), false)
                            .Member("c.dat", {}, true)
                            .bytes;
  test::TempDir dir;
  test::WriteBytes(dir.file("a.z"), archive);
  for (bool readsData : {true, false}) {
    test::NoticeCapture notices;
    const ReadFindings found = ReadQuietly(dir, readsData, nullptr);
    EXPECT_TRUE(found.whole);
    EXPECT_EQ(found.membersRead, 3);
    EXPECT_EQ(found.bytesRead, 65546);
    EXPECT_FALSE(found.damage.has_value());
    EXPECT_TRUE(found.notices.empty());
    EXPECT_TRUE(notices.notices().empty());
  }
}

TEST(ArchiveReaderTest, AMemberTheVerdictRefusesIsNoDamageButComesBackAsItsMessage) {
  test::TempDir dir;
  const Bytes archive = ArchiveWriter()
                            .Member("a.dat", test::Pattern(10, 1), false)
                            .Member("b.dat", test::Pattern(10, 2), true)
                            .bytes;
  test::WriteBytes(dir.file("a.z"), archive);
  // A folder in the second member's place: restoring's checks refuse it, the names alone not.
  std::filesystem::create_directory(test::Utf8Path(dir.file("b.dat")));
  StreamCloser stream(do_fopen(dir.file("a.z"), "rb"));
  QuietSink sink;
  test::NoticeCapture notices;
  const ReadFindings found = ReadMembers(
      stream.get(), sink,
      {.folder = dir.prefix(), .checks = RestoreVerdict::Scope::kNamesAndFolder}, nullptr, nullptr);
  EXPECT_FALSE(found.whole);
  EXPECT_EQ(found.membersRead, 1);
  EXPECT_FALSE(found.damage.has_value());
  EXPECT_EQ(Texts(found.notices), (std::vector<std::string>{kOutputOpenError}));
  EXPECT_TRUE(notices.notices().empty());
}

}  // namespace
}  // namespace vek
