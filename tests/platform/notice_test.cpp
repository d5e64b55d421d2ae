// SPDX-License-Identifier: MIT
// A notice is its fixed text and the lines the program adds after it; the stream layer keeps
// the system's reason for the failure it met, for the line that names the path.
#include "platform/notice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace vek {
namespace {

TEST(NoticeTest, TextComesFirstAndEmptyDetailsAreDropped) {
  test::NoticeCapture capture;
  const int before = NoticeCount();
  ShowNotice("fopen failed", {"", PathDetail("/srv/x.z", "No such file or directory"), ""});
  ShowNotice("Can't open archive file", {PathDetail("/srv/a", "")});
  EXPECT_EQ(capture.notices(),
            (std::vector<std::string>{"fopen failed", "Can't open archive file"}));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"fopen failed", "/srv/x.z: No such file or directory",
                                      "Can't open archive file", "/srv/a"}));
  EXPECT_EQ(NoticeCount(), before + 2);  // a notice counts once, however many lines it has
}

TEST(NoticeTest, HintOnlyForAnExistingFolderWithoutItsSeparator) {
  test::TempDir dir;
  std::filesystem::create_directory(test::Utf8Path(dir.file("data")));
  std::string folder = dir.file("data");
  EXPECT_EQ(MissingSeparatorHint(folder),
            "hint: " + folder + " is a folder; did you mean " + folder + kPathSeparator + " ?");
  EXPECT_EQ(MissingSeparatorHint(folder + kPathSeparator), "");
  EXPECT_EQ(MissingSeparatorHint(dir.file("missing")), "");
  EXPECT_EQ(MissingSeparatorHint(""), "");
  test::WriteBytes(dir.file("file"), {1});
  EXPECT_EQ(MissingSeparatorHint(dir.file("file")), "");
  if (test::kPosix) {
    std::filesystem::create_directory_symlink(test::Utf8Path(folder), dir.file("link"));
    EXPECT_NE(MissingSeparatorHint(dir.file("link")), "");
  }
}

// The system's texts differ between systems; on POSIX they are strerror's.
void ExpectOnPosix(const std::string& reason, const std::string& posix) {
  if (test::kPosix) {
    EXPECT_EQ(reason, posix);
  }
}

TEST(NoticeTest, StreamFailuresKeepTheSystemsReason) {
  test::TempDir dir;
  test::StreamFaultReset reset;
  EXPECT_EQ(do_fopen(dir.file("missing"), "rb"), 0);
  std::string missing = LastFailureReason();
  EXPECT_FALSE(missing.empty());
  ExpectOnPosix(missing, "No such file or directory");
  EXPECT_EQ(do_fopen(dir.prefix(), "wb"), 0);
  ExpectOnPosix(LastFailureReason(), "Is a directory");

  FileHandle out = do_fopen(dir.file("f"), "wb");
  ASSERT_NE(out, 0);
  InjectWriteFault(1, StreamFault::kNoSpace);
  EXPECT_EQ(do_fwrite("abc", 1, 3, out), 0);
  std::string full = LastFailureReason();
  EXPECT_NE(full, missing);
  ExpectOnPosix(full, "No space left on device");
  InjectWriteFault(2, StreamFault::kFail);
  EXPECT_EQ(do_fwrite("abc", 1, 3, out), 0);
  ExpectOnPosix(LastFailureReason(), "Input/output error");
  // A success notes nothing: the reason stays that of the last failure.
  EXPECT_EQ(do_fwrite("abc", 1, 3, out), 3);
  ExpectOnPosix(LastFailureReason(), "Input/output error");
  EXPECT_EQ(do_fclose(out), 0);
  // The text never ends in a full stop or a line break, on Windows neither.
  for (const std::string& r : {missing, full}) {
    ASSERT_FALSE(r.empty());
    EXPECT_NE(r.back(), '.');
    EXPECT_NE(r.back(), '\n');
  }
}

}  // namespace
}  // namespace vek
