// SPDX-License-Identifier: MIT
// The member extractor: members that end cleanly restore whole over a longer file, and the
// walk over an open archive ends at the member marked last, whole or failed.
#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "format/messages.h"
#include "platform/streams.h"
#include "restore/archive_restorer.h"
#include "restore/restore_sink.h"
#include "support/damage_cases.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test::ArchiveWriter;
using test::Bytes;
using test::Header;

struct CompleteCase {
  const char* what;
  Bytes member;
  Bytes content;
};

TEST(MemberExtractorTest, MembersThatEndCleanly) {
  const Bytes small = test::Pattern(100, 2);
  const CompleteCase cases[] = {
      {"end marker alone", ArchiveWriter().Raw(Header()).Long(0).bytes, {}},
      {"raw length 0", ArchiveWriter().Raw(Header()).Block({}).bytes, {}},
      {"short last block", ArchiveWriter().Raw(Header()).Block(small).bytes, small},
      {"full block and end marker",
       ArchiveWriter().Member("victim.dat", test::Pattern(65536, 3), true).bytes,
       test::Pattern(65536, 3)},
  };
  for (const CompleteCase& c : cases) {
    test::TempDir dir;
    test::WriteBytes(dir.file("a.z"), c.member);
    test::WriteBytes(dir.file("victim.dat"), test::Pattern(200000, 8));  // longer: replaced whole
    test::NoticeCapture notices;
    WorkerPool pool(1);
    UnCompressArchive(dir.prefix(), "a.z", pool);
    EXPECT_TRUE(notices.notices().empty()) << c.what;
    EXPECT_TRUE(test::ReadBytes(dir.file("victim.dat")) == c.content) << c.what;
  }
}

// The walk over an open archive stops after the member marked last, leaving the stream just
// after it, and a member marked last that fails stops it too, with only its own message.
TEST(MemberExtractorTest, TheWalkEndsAtTheMemberMarkedLastWholeOrFailed) {
  const Bytes a = test::Pattern(70000, 4), b = test::Pattern(10, 5);
  const Bytes sound = ArchiveWriter().Member("a.dat", a, false).Member("b.dat", b, true).bytes;
  struct WalkCase {
    const char* what;
    Bytes archive;
    bool whole;
    std::vector<std::string> messages;
    std::vector<std::string> entries;
  };
  const WalkCase cases[] = {
      {"bytes after the last member",
       ArchiveWriter().Raw(sound).Raw({1, 2, 3}).bytes,
       true,
       {},
       {"a.dat", "a.z", "b.dat"}},
      {"a last member that fails",
       ArchiveWriter()
           .Member("a.dat", a, false)
           .Marker(LastMemberMarker)
           .Name("..")
           .Member("b.dat", b, true)
           .bytes,
       false,
       {kArchiveReadError},
       {"a.dat", "a.z"}},
  };
  for (const WalkCase& c : cases) {
    for (int threads : {1, 3}) {
      test::TempDir dir;
      test::NoticeCapture notices;
      test::WriteBytes(dir.file("a.z"), c.archive);
      StreamCloser archive(do_fopen(dir.file("a.z"), "rb"));
      WorkerPool pool(threads);
      RestoreSink sink(dir.prefix());
      const ReadFindings findings =
          ReadMembers(archive.get(), sink, RestoreSink::Options(dir.prefix()), &pool, nullptr);
      ShowReaderNotices(findings);
      EXPECT_EQ(findings.whole, c.whole) << c.what;
      EXPECT_EQ(notices.notices(), c.messages) << c.what;
      EXPECT_EQ(dir.Entries(), c.entries) << c.what;
      if (c.whole) {
        EXPECT_EQ(do_ftell(archive.get()), static_cast<std::int64_t>(sound.size()));
      }
    }
  }
}

}  // namespace
}  // namespace vek
