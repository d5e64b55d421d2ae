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
// "/srv/data/DatabaseArchive.dat", "/srv/data" packs "/srv/dataDatabaseArchive.dat", and ""
// the current directory) into the day's archive beside them.
//
// The run lists the files with something other than a directory at their names when it
// starts; only those are packed. Each is packed when a regular file is at its name at its
// turn, and counts as a failed member otherwise: one with nothing there then has vanished
// during the pack (kVanishedDuringPack). The last member
// written carries LastMemberMarker, and only it. The archive is built in a temporary file in
// the same directory and renamed over the day's archive only once it is complete and synced,
// so an older archive of that name survives a crash. A member that fails is reported by the
// member compressor and cut back out of the archive; a C++ exception in one row is shown as a
// notice and handled the same way, and packing goes on. After any failed member the archive
// is stored only when no archive of the day exists yet, so a run never makes the stored
// backup worse. An archive without members is never stored; when no listed file exists at
// all this shows "No data file found, looked for <folder>DatabaseArchive.dat".
// Shows "Couldn't open the archive <path>" when the archive cannot be created, and "Error
// writing compressed archive." when it cannot be stored or memory runs out ("out of memory"
// on the line after it; nothing is stored then).
// The archive's permission bits are those of a plain create, less every group and other bit
// that a packed file or the replaced archive lacks; it belongs to the running user, and keeps
// the replaced archive's group only when the running user is a member of it.
// The workers of `pool` serve every member; the archive is the same for every thread count.
// `status`, when given, is labelled "Compressing" and shows the progress of each member. The
// archive is read back as it is written and before it is stored; `readsBack` false leaves that out,
// for the bench tool's measure of what it costs alone (the program always reads back). Returns what
// was stored and left out.
PackCommandOutcome CompressFilesIntoArchive(const std::string& folder, WorkerPool& pool,
                                            Progress* status = nullptr, bool readsBack = true);

}  // namespace vek
