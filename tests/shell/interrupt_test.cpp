// SPDX-License-Identifier: MIT
// A stop signal (SIGINT, SIGTERM, SIGHUP) during packing, restoring or testing ends the command
// at its next item, or at the last look before a file takes its place, with status 128 + the
// signal: no temporary file stays, no message is shown, and every older file is as it was. The
// signal is raised through the tests' backend just before a chosen open, read, write or store,
// so nothing here depends on timing.
#include "platform/interrupts.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "backend/stream_faults.h"
#include "format/messages.h"
#include "shell/run.h"
#include "support/case_table.h"
#include "support/test_support.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A closed terminal's hang-up; Windows has none, and its rows stop with Ctrl-Break there.
#if defined(SIGHUP)
constexpr int kHangUp = SIGHUP;
#else
constexpr int kHangUp = SIGTERM;
#endif

// On Windows the backend delivers anything but Ctrl-C as Ctrl-Break (21).
int ExpectedStatus(int signal) {
  return kExitSignalBase + (test::kPosix || signal == SIGINT ? signal : 21);
}

struct StopCase {
  const char* what;
  const char* command;  // "AC", "AD", "AR" or "AT"
  int signal;
  StreamCall call;     // the kind of call before which the signal comes
  std::int64_t nth;    // and which of them
  bool firstRestored;  // AD: the first member was complete before the signal
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.what;
}

class StopTest : public ::testing::TestWithParam<StopCase> {};

// The data's items: the first member's header and 5 blocks (300,000 bytes), the second's
// header and 1 block, then the end of the run. Each item is finished, and the request looked
// at before it, on the thread that writes: a pack writes 2 fields for a header and 3 for a
// block, a restore one write per block. The first open of a pack is its temporary archive's,
// made before any item; a restore's second member opens its output (the third open) when its
// header is finished.
TEST_P(StopTest, EndsAtTheItemAndLeavesTheOlderFiles) {
  const StopCase& c = GetParam();
  test::OnOneDay([&](const std::string& archiveName) {
    test::TempDir dir;
    const Bytes database = test::Pattern(300000, 1);
    const Bytes cableBox = test::Pattern(1000, 2);
    test::WriteBytes(dir.file("DatabaseArchive.dat"), database);
    test::WriteBytes(dir.file("CableBoxArchive1.dat"), cableBox);
    ASSERT_EQ(RunCommandText("AC " + dir.prefix(), 3), kExitOk);
    const std::string archive = dir.file(archiveName);
    const Bytes older = test::ReadBytes(archive);
    // What restoring replaces: older files in a folder of their own, beside a copy of the archive.
    fs::create_directory(test::Utf8Path(dir.file("out")));
    const std::string out = dir.file("out/");
    test::WriteBytes(out + "a.z", older);
    test::WriteBytes(out + "DatabaseArchive.dat", test::ToBytes("older"));
    test::WriteBytes(out + "CableBoxArchive1.dat", test::ToBytes("older"));
    if (std::string(c.command) == "AC") {
      // The data changes, so a stored archive would differ from the older one.
      test::WriteBytes(dir.file("CableBoxArchive1.dat"), test::Pattern(2000, 3));
    }
    const std::string text = std::string(c.command) + " " +
                             (std::string(c.command) == "AC" ? dir.prefix() : out + " a.z");
    const test::FolderState before = test::Snapshot(dir);

    test::NoticeCapture notices;
    test::StreamFaultReset reset;
    RaiseSignalAt(c.call, c.nth, c.signal);
    const int status = RunCommandText(text, 3);
    RaiseSignalAt(c.call, 0, 0);
    EXPECT_EQ(status, ExpectedStatus(c.signal)) << c.what;
    // A stopped restore names what it replaced and what it left; the others say nothing.
    const std::string command = c.command;
    if (command == "AD" || command == "AR") {
      EXPECT_EQ(notices.notices(),
                std::vector<std::string>{
                    c.firstRestored
                        ? "stopped: restored DatabaseArchive.dat; not touched: CableBoxArchive1.dat"
                        : "stopped: restored none; not touched: DatabaseArchive.dat, "
                          "CableBoxArchive1.dat"})
          << c.what;
    } else {
      EXPECT_TRUE(notices.notices().empty()) << c.what;
    }
    EXPECT_FALSE(dir.HasTemporaryFile()) << c.what;
    EXPECT_EQ(test::ReadBytes(archive), older) << c.what;
    EXPECT_EQ(test::ReadBytes(out + "a.z"), older) << c.what;
    EXPECT_EQ(test::ReadBytes(out + "DatabaseArchive.dat"),
              c.firstRestored ? database : test::ToBytes("older"))
        << c.what;
    EXPECT_EQ(test::ReadBytes(out + "CableBoxArchive1.dat"), test::ToBytes("older")) << c.what;
    for (const auto& e : fs::directory_iterator(test::Utf8Path(out))) {
      const std::string name = test::Utf8Name(e.path().filename());
      EXPECT_NE(name.rfind(kTemporaryPrefix, 0), 0u) << c.what << " " << name;
    }
    if (std::string(c.command) == "AT") {
      EXPECT_TRUE(test::Snapshot(dir) == before) << c.what;
    }
    EXPECT_EQ(OpenStreamCount(), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopTest,
    ::testing::Values(
        // Before the first block's first field: the request is seen at the second block.
        StopCase{"pack, SIGINT in the first member", "AC", SIGINT, StreamCall::kWrite, 3, false},
        StopCase{"pack, SIGTERM at the first item", "AC", SIGTERM, StreamCall::kOpen, 1, false},
        // Before the second header's marker: seen at the second member's block.
        StopCase{"pack, SIGTERM in the last member", "AC", SIGTERM, StreamCall::kWrite, 18, false},
        StopCase{"pack, a hang-up in the first member", "AC", kHangUp, StreamCall::kWrite, 3,
                 false},
        // After the read-back, at the last look before the rename.
        StopCase{"pack, SIGTERM just before the store", "AC", SIGTERM, StreamCall::kStore, 1,
                 false},
        StopCase{"restore, SIGINT just before the first store", "AD", SIGINT, StreamCall::kStore, 1,
                 false},
        StopCase{"restore, SIGINT in the first member", "AD", SIGINT, StreamCall::kWrite, 1, false},
        StopCase{"restore, SIGTERM in the second member", "AD", SIGTERM, StreamCall::kOpen, 3,
                 true},
        StopCase{"recover, SIGTERM in the second member", "AR", SIGTERM, StreamCall::kOpen, 3,
                 true},
        StopCase{"test, SIGINT", "AT", SIGINT, StreamCall::kRead, 2, false}),
    test::NameFromWhat());

// A signal during the folder's sync after the rename comes once the archive is stored: the run
// says so and ends with the stored run's status (0, or 1 with a member left out). One during
// the archive's own sync, before the rename, still stops the run and stores nothing.
TEST(StopTest, AStopAfterTheStoreSaysSoAndKeepsTheStoredRunsStatus) {
  test::OnOneDay([&](const std::string& name) {
    struct Case {
      const char* what;
      bool memberFails;
      bool afterRename;
      int status;
    };
    for (const Case& c :
         {Case{"clean, after the rename", false, true, kExitOk},
          Case{"a member left out, after the rename", true, true, kExitFailed},
          Case{"clean, before the rename", false, false, ExpectedStatus(SIGTERM)}}) {
      test::TempDir dir;
      test::WriteBytes(dir.file("DatabaseArchive.dat"), test::Pattern(1000, 1));
      test::WriteBytes(dir.file("CableBoxArchive1.dat"), test::Pattern(1000, 2));
      std::int64_t syncs = 0;
      {
        // The same run without a signal: its last sync is the folder's, after the rename.
        test::TempDir probe;
        test::WriteBytes(probe.file("CableBoxArchive1.dat"), test::Pattern(1000, 2));
        test::StreamFaultReset reset;
        ASSERT_EQ(RunCommandText("AC " + probe.prefix(), 2), kExitOk);
        syncs = GetStreamCallCounts().syncs;
      }
      test::NoticeCapture notices;
      test::StreamFaultReset reset;
      if (c.memberFails) InjectReadFault(1, StreamFault::kFail, StreamRole::kDataFile);
      RaiseSignalAt(StreamCall::kSync, c.afterRename ? syncs : syncs - 1, SIGTERM);
      EXPECT_EQ(RunCommandText("AC " + dir.prefix(), 2), c.status) << c.what;
      EXPECT_EQ(fs::exists(test::Utf8Path(dir.file(name))), c.afterRename) << c.what;
      const std::string late = dir.file(name) + ": " + kStoredBeforeStop;
      const std::vector<std::string>& seen = notices.lines();
      EXPECT_EQ(std::find(seen.begin(), seen.end(), late) != seen.end(), c.afterRename) << c.what;
      if (!c.afterRename) {
        EXPECT_TRUE(seen.empty()) << c.what;
      }
      EXPECT_FALSE(dir.HasTemporaryFile()) << c.what;
    }
  });
}

// An archive that is a FIFO with no writer: the first stop signal ends the wait for it, from
// whichever thread takes it, with 128 + the signal and nothing touched or shown. Should the wait
// not end, a writer that comes and goes after a long while ends it, and the test fails.
#ifndef _WIN32
TEST(StopTest, TheFirstSignalEndsTheWaitForAFifosWriter) {
  for (const char* command : {"AD", "AT", "AR"}) {
    test::TempDir dir;
    const std::string fifo = dir.file("a.z");
    ASSERT_EQ(std::system(("mkfifo " + test::ShellQuote(fifo)).c_str()), 0);
    test::NoticeCapture notices;
    test::StreamFaultReset reset;
    RaiseSignalAt(StreamCall::kOpen, 1, SIGTERM, StreamRole::kAny, 200);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool writerCame = false;
    std::thread writer([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
      writerCame = true;
      // Opened without blocking: it fails when no reader is there any more.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    const int status = RunCommandText(std::string(command) + " " + dir.prefix() + " a.z", 2);
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    ended.notify_all();
    writer.join();
    EXPECT_FALSE(writerCame) << command << ": the wait outlasted the signal";
    EXPECT_EQ(status, ExpectedStatus(SIGTERM)) << command;
    EXPECT_TRUE(notices.notices().empty()) << command;
    EXPECT_FALSE(dir.HasTemporaryFile()) << command;
    EXPECT_EQ(OpenStreamCount(), 0) << command;
  }
}
#endif

// Without a signal the same command runs to its end: the backend itself changes nothing.
TEST(StopTest, ASignalAfterTheLastItemChangesNothing) {
  test::OnOneDay([&](const std::string& name) {
    test::TempDir dir;
    test::WriteBytes(dir.file("CableBoxArchive1.dat"), test::Pattern(1000, 2));
    test::StreamFaultReset reset;
    RaiseSignalAt(StreamCall::kWrite, 1000, SIGINT);
    EXPECT_EQ(RunCommandText("AC " + dir.prefix(), 3), kExitOk);
    RaiseSignalAt(StreamCall::kWrite, 0, 0);
    EXPECT_TRUE(fs::exists(test::Utf8Path(dir.file(name))));
    EXPECT_EQ(StopSignal(), 0);
  });
}

// A stopped command leaves no request behind: the next walk in the same process (as every
// test under wine is) runs to its end.
TEST(StopTest, TheRequestEndsWithTheCommand) {
  test::TempDir dir;
  test::WriteBytes(dir.file("CableBoxArchive1.dat"), test::Pattern(1000, 2));
  test::StreamFaultReset reset;
  RaiseSignalAt(StreamCall::kWrite, 1, SIGINT);
  EXPECT_EQ(RunCommandText("AC " + dir.prefix(), 1), ExpectedStatus(SIGINT));
  RaiseSignalAt(StreamCall::kWrite, 0, 0);
  EXPECT_EQ(StopSignal(), 0);
  EXPECT_FALSE(StopRequested());
  EXPECT_EQ(RunCommandText("AC " + dir.prefix(), 1), kExitOk);
}

TEST(StopDeathTest, ASecondSignalEndsTheProcessAtOnce) {
  VEK_SKIP_UNLESS_POSIX();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StopOnSignals stop;
        std::raise(SIGTERM);
        if (StopRequested() && StopSignal() == SIGTERM) std::raise(SIGINT);
        std::exit(0);
      },
      ::testing::ExitedWithCode(kExitSignalBase + SIGINT), "");
}

TEST(StopDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  VEK_SKIP_UNLESS_POSIX();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_IGN);
        StopOnSignals stop;
        std::raise(SIGINT);
        std::exit(StopRequested() ? 1 : 7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace vek
