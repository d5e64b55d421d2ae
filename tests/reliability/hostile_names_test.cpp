// SPDX-License-Identifier: MIT
// Member names from a hostile archive: nothing is ever written outside the restore folder,
// and each name gives the message the restore rules give.
#include <gtest/gtest.h>

#include <filesystem>

#include "format/messages.h"
#include "platform/files.h"
#include "restore/archive_restorer.h"
#include "support/case_table.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

struct HostileName {
  const char* what;
  std::string stored;   // the name's bytes in the archive
  std::string created;  // the file it restores to ("" when it is refused)
  std::vector<std::string> messages;
};

void PrintTo(const HostileName& c, std::ostream* os) {
  *os << c.what;
}

const std::vector<std::string> kCantOpen = {kOutputOpenError, kMemberFailed};
const std::vector<std::string> kRefused = {kArchiveReadError, kMemberFailed};

std::vector<HostileName> Names() {
  return {
      {"parent", "../x", "", kRefused},
      {"grandparent", "../../etc/x", "", kRefused},
      {"absolute", "/tmp/x", "", kRefused},
      {"subfolder", "a/b", "", kRefused},
      {"backslash", "a\\b", "", kRefused},
      {"drive", "C:x", "", kRefused},
      {"dot", ".", "", kRefused},
      {"dotdot", "..", "", kRefused},
      // Linux takes any byte but '/' in a name; Windows refuses control characters.
      test::kPosix ? HostileName{"control bytes", "\x01\x02\x1b[2J\x7f", "\x01\x02\x1b[2J\x7f", {}}
                   : HostileName{"control bytes", "\x01\x02\x1b[2J\x7f", "", kCantOpen},
      {"511 bytes", std::string(511, 'n'), "", {kOutputOpenError, kMemberFailed}},
      {"Windows-1252", "caf\xE9 \x80\x9F", "caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8", {}},
  };
}

class HostileNameTest : public ::testing::TestWithParam<HostileName> {};

TEST_P(HostileNameTest, StaysInsideTheFolder) {
  const HostileName& c = GetParam();
  test::TempDir parent;
  fs::create_directories(parent.file("box"));
  fs::create_directories(parent.file("a"));  // so that "a/b" would have somewhere to go
  const bool tmpXExisted = test::kPosix && fs::exists("/tmp/x");
  const test::Bytes content = test::ToBytes("payload");
  test::WriteBytes(parent.file("box/in.z"),
                   test::ArchiveWriter().Member(c.stored, content, true).bytes);
  test::NoticeCapture notices;
  WorkerPool pool(2);
  UnCompressArchive(parent.file("box") + "/", "in.z", pool);
  EXPECT_EQ(notices.notices(), c.messages);

  std::vector<std::string> expected = {"in.z"};
  if (!c.created.empty()) expected.push_back(c.created);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> inBox;
  for (const auto& e : fs::directory_iterator(parent.file("box")))
    inBox.push_back(test::Utf8Name(e.path()));
  std::sort(inBox.begin(), inBox.end());
  EXPECT_EQ(inBox, expected);
  if (!c.created.empty()) {
    EXPECT_EQ(test::ReadBytes(parent.file("box/" + c.created)), content);
  }
  EXPECT_EQ(parent.Entries(), (std::vector<std::string>{"a", "box"}));
  EXPECT_TRUE(fs::is_empty(parent.file("a")));
  if (test::kPosix) {
    EXPECT_EQ(fs::exists("/tmp/x"), tmpXExisted);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, ::testing::ValuesIn(Names()),
                         test::NameFromWhat());

}  // namespace
}  // namespace vek
