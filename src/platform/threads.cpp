// SPDX-License-Identifier: MIT
// The portable half of threads.h; the CPU count itself comes from the system's backend.
#include "platform/threads.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>

namespace vek {
namespace {

constexpr int kMostThreads = 256;

// Reads an unsigned decimal number, allowing blanks around it; false for anything else.
bool ParseCount(const std::string& text, std::int64_t& value) {
  std::size_t at = text.find_first_not_of(" \t\r\n");
  std::size_t end = text.find_last_not_of(" \t\r\n");
  if (at == std::string::npos) return false;
  value = 0;
  for (std::size_t i = at; i <= end; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Whole CPUs for `quota` microseconds of CPU time per `period`, rounded up; 0 for no limit.
int CpusFor(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  std::int64_t cpus = (quota + period - 1) / period;
  return cpus > std::numeric_limits<int>::max() ? 0 : static_cast<int>(cpus);
}

int LimitFromCpuMax(const std::string& cpuMax) {
  std::size_t space = cpuMax.find_first_of(" \t", cpuMax.find_first_not_of(" \t"));
  if (space == std::string::npos) return 0;
  std::int64_t quota = 0;
  std::int64_t period = 0;
  // "max" (no limit) fails to parse as a number, which means no limit too.
  if (!ParseCount(cpuMax.substr(0, space), quota) || !ParseCount(cpuMax.substr(space), period))
    return 0;
  return CpusFor(quota, period);
}

int LimitFromCfs(const std::string& cfsQuota, const std::string& cfsPeriod) {
  std::int64_t quota = 0;
  std::int64_t period = 0;
  // A quota of -1 (no limit) does not parse as a count, which means no limit too.
  if (!ParseCount(cfsQuota, quota) || !ParseCount(cfsPeriod, period)) return 0;
  return CpusFor(quota, period);
}

}  // namespace

bool StartThread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    // No memory for the thread's own state: the same as a refused start.
    return false;
  }
}

int ThreadCountFromText(const char* text) {
  if (text == nullptr) return 0;
  std::string s(text);
  if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
  int n = std::atoi(s.c_str());
  return n >= 1 && n <= kMostThreads ? n : 0;
}

int ThreadCountToUse() {
  int asked = ThreadCountFromText(std::getenv("VEKCOMPRESS_THREADS"));
  return asked != 0 ? asked : AvailableCpuCount();
}

int CpuLimitFromCgroupFiles(const std::string& cpuMax, const std::string& cfsQuota,
                            const std::string& cfsPeriod) {
  int v2 = LimitFromCpuMax(cpuMax);
  int v1 = LimitFromCfs(cfsQuota, cfsPeriod);
  if (v2 == 0) return v1;
  if (v1 == 0) return v2;
  return v1 < v2 ? v1 : v2;
}

}  // namespace vek
