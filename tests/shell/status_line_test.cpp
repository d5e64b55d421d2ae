// SPDX-License-Identifier: MIT
// The terminal status line: drawn only once a member begins, at most every 250 ms, cut to the
// terminal's width, erased before each notice and at the end.
#include "shell/status_line.h"

#include <gtest/gtest.h>

#include "platform/notice.h"
#include "support/test_support.h"

namespace vek {
namespace {

struct Terminal {
  std::string screen;
  std::int64_t now = 1000;
  std::unique_ptr<StatusLine> Line(int width = 0) {
    return std::make_unique<StatusLine>([this](const std::string& b) { screen += b; },
                                        [this] { return now; }, width);
  }
};

TEST(StatusLineTest, DrawsAtMostFourTimesASecondAndErasesAtTheEnd) {
  Terminal t;
  {
    auto line = t.Line();
    line->SetLabel("Compressing");
    EXPECT_EQ(t.screen, "");  // nothing before the first member
    line->SetTotal(std::int64_t{10} * 1048576);
    line->BeginMember("ModelData.dat", 0);
    EXPECT_EQ(t.screen, "\rCompressing ModelData.dat 0.0/10.0 MiB\x1b[K");
    t.screen.clear();
    t.now += 100;
    line->Advance(1048576);
    EXPECT_EQ(t.screen, "");  // too soon
    t.now += 150;
    line->Advance(std::int64_t{2} * 1048576);
    EXPECT_EQ(t.screen, "\rCompressing ModelData.dat 2.0/10.0 MiB 8.0 MiB/s\x1b[K");
    t.screen.clear();
  }
  EXPECT_EQ(t.screen, "\r\x1b[K");
}

// The whole run beside the member: done of total, the share, the rate since the line was made
// and the time left at that rate; then a summary that stays in its place.
TEST(StatusLineTest, ShowsTheWholeRunAndEndsWithASummary) {
  Terminal t;
  constexpr std::int64_t kMiB = 1048576;
  {
    auto line = t.Line();
    line->SetLabel("Compressing");
    line->SetRunTotal(256 * kMiB);
    line->SetTotal(40 * kMiB);
    line->BeginMember("ModelData.dat", 0);
    EXPECT_EQ(t.screen, "\rCompressing ModelData.dat 0.0/40.0 MiB all 0.0/256.0 MiB 0 %\x1b[K");
    t.screen.clear();
    t.now += 1840;
    line->SetRunDone(120 * kMiB);
    line->Advance(12 * kMiB);
    EXPECT_EQ(t.screen,
              "\rCompressing ModelData.dat 12.0/40.0 MiB all 120.0/256.0 MiB 47 % 65.2 MiB/s "
              "0:02 left\x1b[K");
    // Nearly done is not 100 %; an hour and more shows its hours.
    t.screen.clear();
    t.now += 250;
    line->SetRunTotal(1000 * 1000 * kMiB);
    line->SetRunDone(1000 * 1000 * kMiB - 1);
    line->Advance(13 * kMiB);
    EXPECT_NE(t.screen.find(" 99 % "), std::string::npos) << t.screen;
    t.screen.clear();
    t.now += 250;
    line->SetRunDone(kMiB);
    line->Advance(14 * kMiB);
    EXPECT_NE(t.screen.find(" all 1.0/1000000.0 MiB 0 % 0.4 MiB/s 649:59:58 left"),
              std::string::npos)
        << t.screen;
    t.screen.clear();
    line->Conclude("packed 2 files into \x1b]0;x\x07.z");
    EXPECT_EQ(t.screen, "\r\x1b[Kpacked 2 files into \\x1B]0;x\\x07.z\n");
    t.screen.clear();
    t.now += 1000;
    line->Advance(20 * kMiB);  // nothing is drawn after the summary
  }
  EXPECT_EQ(t.screen, "");
}

// The time left is minutes and seconds below an hour, and hours, minutes and seconds from
// one hour on. The run goes at 1 MiB/s, so the MiB left are the seconds left.
TEST(StatusLineTest, ShowsTheTimeLeftInMinutesOrHours) {
  constexpr std::int64_t kMiB = 1048576;
  struct Case {
    std::int64_t secondsLeft;
    const char* shown;
  };
  const Case cases[] = {{59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}};
  for (const Case& c : cases) {
    Terminal t;
    auto line = t.Line();
    line->SetLabel("Compressing");
    line->SetRunTotal((1 + c.secondsLeft) * kMiB);
    line->SetRunDone(kMiB);
    t.now += 1000;
    line->BeginMember("a.dat", 0);
    EXPECT_NE(t.screen.find(std::string(" 1.0 MiB/s ") + c.shown + " left\x1b[K"),
              std::string::npos)
        << t.screen;
  }
}

TEST(StatusLineTest, ANoticeGetsALineOfItsOwn) {
  Terminal t;
  std::string seen;
  NoticeSink previous = SetNoticeSink([&](const Notice& n) { seen = t.screen + "|" + n.text; });
  {
    auto line = t.Line();
    line->SetLabel("Decompressing");
    line->BeginMember("a.dat", 0);
    ShowNotice("Error reading archive file");
    // The line was erased before the notice, and comes back at the next update.
    EXPECT_EQ(seen, "\rDecompressing a.dat 0.0 MiB\x1b[K\r\x1b[K|Error reading archive file");
    t.screen.clear();
    t.now += 10;
    line->Advance(5);
    EXPECT_NE(t.screen, "");
  }
  SetNoticeSink(std::move(previous));
}

// A line that filled the last column would make the terminal wrap it onto the next line.
TEST(StatusLineTest, KeepsToTheTerminalsWidthWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      // 15 columns at most: "Compressing " and three more.
      {"ModelData.dat", "Compressing Mod"},
      // "Compressing " and one whole é, not half of the next.
      {"\xC3\xA9\xC3\xA9\xC3\xA9.dat", "Compressing \xC3\xA9"},
  };
  for (const Case& c : cases) {
    Terminal t;
    auto line = t.Line(16);
    line->SetLabel("Compressing");
    line->BeginMember(c.name, 0);
    EXPECT_EQ(t.screen, std::string("\r") + c.shown + "\x1b[K") << c.name;
  }
}

// On a narrow terminal the run's figures stay and the member's part goes first: at 60 columns
// the percentage, the rate and the time left are all there.
TEST(StatusLineTest, ANarrowTerminalDropsTheMembersPartFirst) {
  constexpr std::int64_t kMiB = 1048576;
  struct Case {
    int width;
    const char* shown;
  };
  const Case cases[] = {
      {0, "Compressing ModelData.dat 12.0/40.0 MiB all 120.0/256.0 MiB 47 % 65.2 MiB/s 0:02 left"},
      {100,
       "Compressing ModelData.dat 12.0/40.0 MiB all 120.0/256.0 MiB 47 % 65.2 MiB/s 0:02 left"},
      {60, "Compressing all 120.0/256.0 MiB 47 % 65.2 MiB/s 0:02 left"},
      {40, "Compressing all 120.0/256.0 MiB 47 % 65"},
  };
  for (const Case& c : cases) {
    Terminal t;
    auto line = t.Line(c.width);
    line->SetLabel("Compressing");
    line->SetRunTotal(256 * kMiB);
    line->SetTotal(40 * kMiB);
    line->BeginMember("ModelData.dat", 0);
    t.screen.clear();
    t.now += 1840;
    line->SetRunDone(120 * kMiB);
    line->Advance(12 * kMiB);
    EXPECT_EQ(t.screen, std::string("\r") + c.shown + "\x1b[K") << c.width;
  }
}

TEST(StatusLineTest, ShowsControlBytesOfANameEscaped) {
  Terminal t;
  auto line = t.Line();
  line->SetLabel("Decompressing");
  line->BeginMember("\x1b]0;owned\x07\x1b[2Ja.dat", 0);
  EXPECT_EQ(t.screen, "\rDecompressing \\x1B]0;owned\\x07\\x1B[2Ja.dat 0.0 MiB\x1b[K");
}

}  // namespace
}  // namespace vek
