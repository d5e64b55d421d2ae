// SPDX-License-Identifier: MIT
// The restore command: every member of an archive back into a folder.
#pragma once

#include <string>

#include "pipeline/progress.h"
#include "pipeline/worker_pool.h"
#include "restore/read_outcome.h"

namespace vek {

// Opens ArchivePathOf(folder, archiveName) and restores its members in order
// into `folder` until the member marked last has been restored or a member fails. Shows
// "fopen failed" when the archive cannot be opened, and "UnCompressStreamIntoFiles failed"
// after the message of a failing member; files restored before it stay. An archive that ends
// before a member marked last fails at the missing marker.
// `status`, when given, shows each member and how much of the archive has been read.
// The workers of `pool` serve every member; the result is the same for every thread count.
// When memory runs out it shows "UnCompressStreamIntoFiles failed" with "out of memory" after
// it. Returns the members restored, their bytes and the damage that stopped it, if any.
ReadCommandOutcome UnCompressArchive(const std::string& folder, const std::string& archiveName,
                                     WorkerPool& pool, Progress* status = nullptr);

}  // namespace vek
