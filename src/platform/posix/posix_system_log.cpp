// SPDX-License-Identifier: MIT
// The system's log on POSIX: the journal and cron's mail take the job's lines themselves.
#include "platform/system_log.h"

namespace vek {

void ReportFailedNight(const std::string&, int, const std::string&) {}

}  // namespace vek
