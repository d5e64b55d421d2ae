// SPDX-License-Identifier: MIT
// The thread count: the override's text, and the CPU limit read from control-group files.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace vek {
namespace {

TEST(ThreadsTest, OnlyACountFrom1To256OverridesTheDefault) {
  struct Case {
    const char* text;
    int count;
  };
  for (Case c : {Case{"1", 1}, Case{"15", 15}, Case{"256", 256}, Case{"007", 7}, Case{nullptr, 0},
                 Case{"", 0}, Case{"0", 0}, Case{"257", 0}, Case{"1000", 0}, Case{"-3", 0},
                 Case{"+3", 0}, Case{" 4", 0}, Case{"4 ", 0}, Case{"4x", 0}, Case{"0x10", 0},
                 Case{"99999999999999999999", 0}}) {
    EXPECT_EQ(ThreadCountFromText(c.text), c.count) << (c.text ? c.text : "(unset)");
  }
}

TEST(ThreadsTest, CgroupQuotaGivesWholeCpusRoundedUp) {
  struct Case {
    const char* what;
    const char* cpuMax;
    const char* cfsQuota;
    const char* cfsPeriod;
    int cpus;
  };
  const Case cases[] = {
      {"no files", "", "", "", 0},
      {"v2 unlimited", "max 100000\n", "", "", 0},
      {"v2 two cpus", "200000 100000\n", "", "", 2},
      {"v2 one and a half", "150000 100000\n", "", "", 2},
      {"v2 a sliver", "1000 100000\n", "", "", 1},
      {"v2 exactly one", "100000 100000", "", "", 1},
      {"v2 one-digit fields", "7 3\n", "", "", 3},
      {"v2 just over one", "100001 100000\n", "", "", 2},
      {"v2 no period", "200000\n", "", "", 0},
      {"v2 garbage", "lots of cpus\n", "", "", 0},
      {"v2 zero period", "200000 0\n", "", "", 0},
      {"v1 unlimited", "", "-1\n", "100000\n", 0},
      {"v1 four cpus", "", "400000\n", "100000\n", 4},
      {"v1 two and a bit", "", "250000\n", "100000\n", 3},
      {"v1 one-digit fields", "", "7\n", "3\n", 3},
      {"v1 just over one", "", "100001\n", "100000\n", 2},
      {"v1 no period file", "", "400000\n", "", 0},
      {"v1 zero quota", "", "0\n", "100000\n", 0},
      {"both: the smaller holds", "300000 100000\n", "150000\n", "100000\n", 2},
      {"both: v2 smaller", "100000 100000\n", "800000\n", "100000\n", 1},
      {"v2 unlimited, v1 set", "max 100000\n", "500000\n", "100000\n", 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CpuLimitFromCgroupFiles(c.cpuMax, c.cfsQuota, c.cfsPeriod), c.cpus) << c.what;
}

TEST(ThreadsTest, TheProcessHasAtLeastOneCpuAndNoMoreThanTheMachine) {
  int cpus = AvailableCpuCount();
  EXPECT_GE(cpus, 1);
  unsigned machine = std::thread::hardware_concurrency();
  if (machine != 0) {
    EXPECT_LE(cpus, static_cast<int>(machine));
  }
}

#if !defined(_WIN32)
// The process's address space in bytes now, from /proc/self/status; 0 when it cannot be read.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 7, "VmSize:") != 0) continue;
    std::istringstream kib(line.substr(7));
    rlim_t size = 0;
    kib >> size;
    return size * 1024;
  }
  return 0;
}

// The system really refuses a thread when there is no room left for its stack: StartThread
// says so and leaves the thread empty. Run in a fresh process, so that no stack that earlier
// tests' threads left cached can be reused.
TEST(ThreadsDeathTest, AThreadTheSystemRefusesIsNotReportedAsStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const rlim_t inUse = AddressSpaceInUse();
        rlimit limit{};
        if (inUse == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        // Room for small allocations, none for a thread's stack.
        limit.rlim_cur = inUse + 256 * 1024;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        std::thread thread;
        const bool started = StartThread(thread, [] {});
        if (thread.joinable()) thread.join();
        std::_Exit(started ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace vek
