// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/threads.h"

namespace vek {
namespace {

constexpr std::size_t kThreadStackBytes = std::size_t{256} * 1024;

// The whole content of a small system file, or "" when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The CPU limit of the control groups this process is in, from /proc/self/cgroup: the
// version 2 group (line "0::<path>") and the version 1 group of the cpu controller, each
// checked at its own level and every level above it, since a parent's quota binds its
// children. 0 when no group sets a limit.
int CgroupCpuLimit() {
  std::string v2Path;
  std::string v1Path;
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    std::size_t first = line.find(':');
    std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) v2Path = path;
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "cpu") v1Path = path;
    }
  }
  int limit = 0;
  auto take = [&limit](int found) {
    if (found != 0 && (limit == 0 || found < limit)) limit = found;
  };
  // Walks `path` ("/a/b") up to the root ("").
  auto levels = [](std::string path) {
    std::vector<std::string> out;
    while (!path.empty() && path.back() == '/')
      path.pop_back();
    for (;;) {
      out.push_back(path);
      std::size_t slash = path.rfind('/');
      if (slash == std::string::npos) break;
      path.erase(slash);
    }
    return out;
  };
  for (const std::string& level : levels(v2Path))
    take(CpuLimitFromCgroupFiles(ReadSmallFile("/sys/fs/cgroup" + level + "/cpu.max"), "", ""));
  for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    for (const std::string& level : levels(v1Path)) {
      std::string dir = mount + level;
      take(CpuLimitFromCgroupFiles("", ReadSmallFile(dir + "/cpu.cfs_quota_us"),
                                   ReadSmallFile(dir + "/cpu.cfs_period_us")));
    }
  }
  return limit;
}

}  // namespace

int AvailableCpuCount() {
  int cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  int quota = CgroupCpuLimit();
  if (quota != 0 && quota < cpus) cpus = quota;
  return cpus < 1 ? 1 : cpus;
}

std::string ProcessCommandText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::vector<std::string> ProcessArguments(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i)
    words.emplace_back(argv[i]);
  return words;
}

std::vector<std::string> ProcessCommandWords(int argc, const char* const* argv) {
  return ProcessArguments(argc, argv);
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one; anything else is not wanted. Opened for
    // reading only, so that writing to a closed stdout still fails as it did (EBADF) and a
    // listing or help text that went nowhere is reported, not taken for done.
    int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  ::signal(SIGXFSZ, SIG_IGN);
  // Every thread started from here on gets a small stack of its own: the workers and the
  // writer need little, and many of them (VEKCOMPRESS_THREADS allows 256) then fit a narrow
  // address space (ulimit -v) that the default of several MiB each would exhaust.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
}

}  // namespace vek
