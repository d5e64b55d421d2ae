// SPDX-License-Identifier: MIT
// The system's log on POSIX: the journal and cron's mail take the job's lines themselves.
#include "platform/native/native_files.h"

namespace vek::native {

void ReportToSystemLog(const std::string&) {}

}  // namespace vek::native
