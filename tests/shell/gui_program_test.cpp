// SPDX-License-Identifier: MIT
// The two Windows programs: the console one never shows a message box, even with a desktop
// there; the GUI one shows its usage, help and version texts, every notice and a listing it has
// no stdout for in message boxes. The boxes are seen through the platform's message-box seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "backend/message_box_seam.h"
#include "format/archive_constants.h"
#include "format/messages.h"
#include "platform/notice.h"
#include "shell/command_line.h"
#include "shell/run.h"
#include "shell/version.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::ArchiveWriter;

// Runs the shell as the console or the GUI program and keeps the text of every box it shows.
class WindowsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::kPosix) GTEST_SKIP() << "message boxes are Windows' own";
  }
  void TearDown() override { ClearMessageBoxSeam(); }
  void ActAs(bool gui, bool hasStdout = true) {
    MessageBoxSeam seam;
    seam.guiProgram = gui;
    seam.hasStdout = hasStdout;
    seam.box = [this](const std::string& text) {
      boxes_.push_back(text);
      return true;
    };
    SetMessageBoxSeam(seam);
  }
  std::vector<std::string> boxes_;
};

TEST_F(WindowsProgramTest, TheGuiProgramShowsItsUsageHelpAndVersionInBoxes) {
  ActAs(true);
  EXPECT_EQ(RunCommandText("", 1), kExitUsage);
  EXPECT_EQ(RunCommandText("ac x", 1), kExitUsage);
  EXPECT_EQ(RunCommandText("--help", 1), kExitOk);
  EXPECT_EQ(RunCommandText("-V", 1), kExitOk);
  EXPECT_EQ(boxes_, (std::vector<std::string>{UsageLine(), "unknown command 'ac'; try --help",
                                              WindowsHelpText(), VersionText()}));
}

// The help is Windows' own (its stops, paths and scheduler, not SIGTERM or crontab), and a
// message box's proportional font cannot line up columns: no runs of spaces or tabs.
TEST_F(WindowsProgramTest, TheHelpIsWrittenForWindowsAndAProportionalFont) {
  ActAs(true);
  EXPECT_EQ(RunCommandText("--help", 1), kExitOk);
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string& help = boxes_[0];
  for (const char* said :
       {"130 Ctrl-C", "149 Ctrl-Break", "schtasks /Create", "C:\\Data\\", "AR [<folder>] <archive>",
        "AD <archive>", "vekcompress AD C:\\Data\\ArchiveData-", "\\\\server\\share\\"})
    EXPECT_NE(help.find(said), std::string::npos) << said;
  for (const char* unsaid : {"SIGTERM", "143", "crontab", "systemctl", "/srv/", "  ", "\t"})
    EXPECT_EQ(help.find(unsaid), std::string::npos) << unsaid;
}

// A listing box comes before the boxes of the damage it stopped at, which it leads up to.
TEST_F(WindowsProgramTest, AGuiListingBoxComesBeforeTheDamageItMet) {
  test::TempDir dir;
  test::Bytes archive =
      ArchiveWriter().Member("DatabaseArchive.dat", test::Bytes(10, 'a'), false).bytes;
  for (unsigned char c : {0x01, 0x02, 0x03, 0x04, 0x05})
    archive.push_back(c);  // no marker of either kind
  test::WriteBytes(dir.file("a.z"), archive);
  ActAs(true, false);
  EXPECT_EQ(RunCommandText("AL " + dir.prefix() + " a.z", 1), kExitFailed);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].rfind("raw\tstored\tname\n10\t", 0), 0u) << boxes_[0];
  EXPECT_EQ(boxes_[1].substr(0, boxes_[1].find('\n')), kArchiveCorrupted);
  std::string failed = "\n";
  failed += kMemberFailed;
  EXPECT_NE(boxes_[1].find(failed), std::string::npos) << boxes_[1];
}

// A run's notices are one box, however many there are: recovering past 60 damaged members
// shows one box that fits a screen, its last line counting the lines left out.
TEST_F(WindowsProgramTest, TheGuiProgramGathersARunsNoticesIntoOneBox) {
  test::TempDir dir;
  ArchiveWriter writer;
  for (int i = 0; i < 60; ++i) {
    std::string name = "m";
    name.append(std::to_string(i)).append(".dat");
    // A block whose data does not inflate.
    writer.Marker(MoreMembersMarker).Name(name).Long(50).Long(100).Raw(test::Bytes(50, 0xAB));
  }
  writer.Member("CableBoxArchive1.dat", test::Bytes(10, 'a'), true);
  test::WriteBytes(dir.file("a.z"), writer.bytes);
  ActAs(true);
  EXPECT_EQ(RunCommandText("AR " + dir.prefix() + " a.z", 1), kExitFailed);
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string& box = boxes_[0];
  std::string damage = "\n";
  damage += kArchiveReadError;
  EXPECT_NE(box.find(damage), std::string::npos) << box;
  EXPECT_LE(std::count(box.begin(), box.end(), '\n'), 40) << box;
  const std::string last = box.substr(box.rfind('\n') + 1);
  EXPECT_EQ(last.rfind("... and ", 0), 0u) << last;
  EXPECT_TRUE(fs::exists(test::Utf8Path(dir.file("CableBoxArchive1.dat"))));
  // The console program writes them all to stderr, and shows no box.
  boxes_.clear();
  ActAs(false);
  EXPECT_EQ(RunCommandText("AR " + dir.prefix() + " a.z", 1), kExitFailed);
  EXPECT_TRUE(boxes_.empty());
}

// A listing longer than a screen is cut to a box that fits one; its last line counts the
// lines left out.
TEST_F(WindowsProgramTest, ALongGuiListingFitsAScreen) {
  test::TempDir dir;
  ArchiveWriter writer;
  for (int i = 0; i < 120; ++i) {
    std::string name = std::to_string(i);
    name.append(".dat");
    writer.Member(name, test::Bytes(1, 'x'), i == 119);
  }
  test::WriteBytes(dir.file("a.z"), writer.bytes);
  ActAs(true, false);
  EXPECT_EQ(RunCommandText("AL " + dir.prefix() + " a.z", 1), kExitOk);
  // The listing's box, then one with the warnings about its names, cut the same way.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_LE(std::count(boxes_[1].begin(), boxes_[1].end(), '\n'), 40) << boxes_[1];
  const std::string& box = boxes_[0];
  EXPECT_LE(std::count(box.begin(), box.end(), '\n'), 40) << box;
  // 122 lines in all (the header, 120 members, the totals): 39 shown, 83 counted.
  const std::string last = box.substr(box.rfind('\n', box.size() - 2) + 1);
  EXPECT_EQ(last.rfind("... and 83 more lines", 0), 0u) << last;
  EXPECT_EQ(box.rfind("raw\tstored\tname\n1\t", 0), 0u) << box;
}

TEST_F(WindowsProgramTest, TheGuiProgramShowsEachNoticeWithItsDetailsInOneBox) {
  ActAs(true);
  test::TempDir dir;
  const int before = NoticeCount();
  EXPECT_EQ(RunCommandText("AD " + dir.prefix() + " missing.z", 1), kExitFailed);
  EXPECT_EQ(NoticeCount(), before + 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].substr(0, boxes_[0].find('\n')), kArchiveOpenError);
  EXPECT_NE(boxes_[0].find("missing.z"), std::string::npos) << boxes_[0];
}

TEST_F(WindowsProgramTest, TheConsoleProgramNeverShowsABoxEvenWithADesktop) {
  ActAs(false);
  test::TempDir dir;
  EXPECT_EQ(RunCommandText("ac x", 1), kExitUsage);
  EXPECT_EQ(RunCommandText("AD " + dir.prefix() + " missing.z", 1), kExitFailed);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowsProgramTest, AGuiListingWithoutStdoutIsOneBox) {
  test::TempDir dir;
  test::WriteBytes(dir.file("a.z"), ArchiveWriter()
                                        .Member("DatabaseArchive.dat", test::Bytes(10, 'a'), false)
                                        .Member("VekArchive.cnf", test::Bytes(20, 'b'), true)
                                        .bytes);
  ActAs(true, false);
  EXPECT_EQ(RunCommandText("AL " + dir.prefix() + " a.z", 1), kExitOk);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("raw\tstored\tname\n10\t", 0), 0u) << boxes_[0];
  EXPECT_NE(boxes_[0].find("\tVekArchive.cnf\n"), std::string::npos) << boxes_[0];
  EXPECT_NE(boxes_[0].find("2 members"), std::string::npos) << boxes_[0];

  // With a stdout (a file or a pipe) the listing goes there, and no box is shown.
  boxes_.clear();
  ActAs(true, true);
  EXPECT_EQ(RunCommandText("AL " + dir.prefix() + " a.z", 1), kExitOk);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace vek
