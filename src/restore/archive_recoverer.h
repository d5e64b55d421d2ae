// SPDX-License-Identifier: MIT
// The recover command: every whole member of an archive back into a folder, damage or not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "pipeline/progress.h"
#include "pipeline/worker_pool.h"

namespace vek {

// What a recovering run did: the members restored and those lost, in archive order.
struct RecoverOutcome {
  bool opened = false;     // the archive could be opened
  bool whole = false;      // no damage met; every member up to the one marked last restored
  int recovered = 0;       // members restored
  std::int64_t bytes = 0;  // their files' bytes
  std::vector<MemberDamage> lost;
  std::vector<RenamedMember> renamed;  // restored under the data file name their names lost
  std::optional<ArchiveCut> cut;       // the archive ended before the member marked last
  std::string archivePath;             // the archive's path, as the messages name it
};

// Restores the members of ArchivePathOf(folder, archiveName) into `folder` as
// UnCompressArchive does (the same verdict, temporary files, modes, pool and pipeline), but a
// member that is damaged or cannot be restored is lost rather than the end: its file is left
// as it was, its damage is shown as restoring shows it, and the walk reads on from the next
// member that reads (ReadOptions::recovers). Shows "fopen failed" when the archive cannot be
// opened. A folder to restore into that is not there is created, one level, private to the
// user. On a sound archive it does exactly what UnCompressArchive does. Shows no summary:
// RecoverySummary gives its lines.
RecoverOutcome RecoverArchive(const std::string& folder, const std::string& archiveName,
                              WorkerPool& pool, Progress* status = nullptr);

// The lines that end a recovering run that met damage, lost a member or gave one back its
// name: in archive order one per lost member, "<archive>: member <n> (<name>) lost: <what>"
// (the name shown as a terminal may take it, or "byte <offset>" for a member whose name could
// not be read), and one per renamed member, "<archive>: member <n> (<name>) restored as
// <data name>: " + kNameWasDamaged; then "recovered <K> of <N> members". Empty for a run
// that restored the whole archive under its stored names.
std::vector<std::string> RecoverySummary(const RecoverOutcome& outcome);

}  // namespace vek
