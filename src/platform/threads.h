// SPDX-License-Identifier: MIT
// Threads: starting one, and how many CPUs this process may really run on.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace vek {

// Starts `body` on a new thread held in `thread`. False, with `thread` left empty, when the
// system refuses another thread (for example at the user's process limit or for lack of
// memory); never throws for that.
bool StartThread(std::thread& thread, std::function<void()> body);

// How a worker pool starts its threads: StartThread, or in a test one that refuses some.
using ThreadStarter = std::function<bool(std::thread& thread, std::function<void()> body)>;

// The number of CPUs this process may run on: the CPUs of its affinity mask, further limited
// by a CPU quota of its control group (Linux) or the CPU rate limit of its job object
// (Windows), at least 1.
int AvailableCpuCount();

// The number of threads to use: VEKCOMPRESS_THREADS when it holds a count of 1 to 256,
// otherwise AvailableCpuCount. Any other value is ignored without a message.
int ThreadCountToUse();

// The count that the text of VEKCOMPRESS_THREADS asks for: 1 to 256 written in decimal
// digits only, otherwise 0 (also for a null text).
int ThreadCountFromText(const char* text);

// The whole CPUs a control-group quota allows, rounded up, or 0 when the files set no
// limit. `cpuMax` is the content of a version 2 group's cpu.max ("max 100000" or
// "150000 100000"); `cfsQuota` and `cfsPeriod` are those of a version 1 group's
// cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1 is no limit). A file that was not
// found is passed as "". When both versions set a limit, the smaller one holds. Text that
// does not parse sets no limit.
int CpuLimitFromCgroupFiles(const std::string& cpuMax, const std::string& cfsQuota,
                            const std::string& cfsPeriod);

}  // namespace vek
