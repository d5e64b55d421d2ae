// SPDX-License-Identifier: MIT
// The system's own log, for what an unattended job must leave where administrators look.
#pragma once

#include <string>

namespace vek {

// Notes in the system's log that the nightly job on `folder` failed with exit status `status`,
// with `reasons` (its error lines, each ending in a newline): one entry, "vekcompress-nightly:
// the night of <folder> failed with exit status <status>" and the reasons on the lines after
// it; on Windows of type error from the source "vekcompress" in the Application log, nothing
// elsewhere, where the job's lines reach the journal or cron's mail themselves. Best effort: a
// log that cannot be written is left as it is.
void ReportFailedNight(const std::string& folder, int status, const std::string& reasons);

}  // namespace vek
