// SPDX-License-Identifier: MIT
// The pack command: the day's archive of a folder's data files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/progress.h"
#include "pipeline/worker_pool.h"

namespace vek {

// One row of the fixed member list.
struct MemberRow {
  std::string name;
};
// The members in archive order.
const std::vector<MemberRow>& MemberList();

// "ArchiveData-" + yyyymmdd + ".z" joined to `folder` with no separator.
std::string ArchivePathFor(const std::string& folder, const std::string& ymd);

// A listed file that the day's archive does not hold, and why.
struct MemberLeftOut {
  std::string name;
  // True when it failed and was cut back out, with the system's reason (or the program's, or
  // the message it showed where there is none) as `reason`; false when nothing (or a folder)
  // was at its name at the run's start, which shows nothing.
  bool cutBack = false;
  std::string reason;
};

// What a pack command did.
struct PackCommandOutcome {
  std::string archivePath;
  bool stored = false;                     // the new archive took its place as the day's archive
  bool olderThere = false;                 // not stored: something is at the archive's name
  std::vector<std::string> membersStored;  // their names, in archive order
  std::vector<MemberLeftOut> leftOut;      // in list order
  std::int64_t bytesIn = 0;                // the stored members' file bytes
  std::int64_t bytesOut = -1;              // the stored archive's length; -1: unknown
  // True when the archive was stored and no member failed: the command showed nothing.
  bool ok() const {
    for (const MemberLeftOut& m : leftOut) {
      if (m.cutBack) return false;
    }
    return stored;
  }
};

// Packs the data files of `folder` (a plain text prefix: "/srv/data/" packs
// "/srv/data/DatabaseArchive.dat", "" the current directory) into the day's archive beside
// them, on the workers of `pool`, and returns what was stored and left out. Only the files
// there at the run's start are packed; one gone at its turn is a failed member. The archive
// is built in a temporary file, read back, synced and only then put in the day's archive's
// place; never without members, and after a failed member only where no archive of the day
// restores. Each failure has been shown as its notice (the member compressor's,
// kArchiveCreateErrorPrefix, kArchiveWriteError) when it returns; the archive is the same at
// every thread count.
// `status`, when given, is labelled "Compressing" and shows each member's progress.
// `readsBack` false leaves out the read-back, for the bench tool's measure of its cost.
PackCommandOutcome CompressFilesIntoArchive(const std::string& folder, WorkerPool& pool,
                                            Progress* status = nullptr, bool readsBack = true);

}  // namespace vek
