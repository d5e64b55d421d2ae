// SPDX-License-Identifier: MIT
// The test command: an archive read exactly as restoring reads it, with nothing written.
#pragma once

#include <string>

#include "pipeline/progress.h"
#include "pipeline/worker_pool.h"
#include "restore/read_outcome.h"

namespace vek {

// The folder that the recover hint of a test names: "recovered-<yyyymmdd>" beside the archive
// at `archivePath`, with its separator, as an absolute path. A test of an older archive in the
// live data folder thus never leads the recover command there.
std::string RecoveryFolderFor(const std::string& archivePath);

// Reads every member of ArchivePathOf(folder, archiveName) as UnCompressArchive
// does, on the workers of `pool`: markers, names, with every check a restored file's name must
// pass before anything is written (RestoreVerdict, the folder's state included), both length
// fields, every block inflated to exactly its raw length, and the end of the archive. It stops
// where restoring would stop and shows the same messages in the same order; a sound archive shows
// nothing. Creates, replaces and removes nothing, not even a temporary file. After damage its
// hint names the recover command into RecoveryFolderFor the archive. Running out of
// memory shows "UnCompressStreamIntoFiles failed" with "out of memory" after it. The outcome
// is ok when the archive is sound, with the members tested and their bytes.
ReadCommandOutcome TestArchive(const std::string& folder, const std::string& archiveName,
                               WorkerPool& pool, Progress* status = nullptr);

}  // namespace vek
