// SPDX-License-Identifier: MIT
// One night of the nightly job: the pack, the second copy, the re-test and the retention.
#pragma once

#include <functional>
#include <string>

#include "nightly/nightly_options.h"
#include "pack/archive_builder.h"
#include "pipeline/worker_pool.h"

namespace vek {

// How long a night waits for another night on the same folder to end.
inline constexpr int kNightLockWaitMilliseconds = 60000;
// The lock file a night holds in its data folder from start to end.
inline constexpr const char* kNightLockName = ".vekcompress-nightly.lock";

// What a line of the job is about: something that went wrong (the night fails), or a name
// that does not count (the night goes on).
enum class NightLineKind { kError, kWarning };
// Takes one line of the job, without a program name or newline; names in it are not escaped.
using NightLineSink = std::function<void(NightLineKind kind, const std::string& line)>;

// What retention found in one folder.
struct FolderTally {
  int kept = 0;
  int removed = 0;
  int damaged = 0;
};

// What a night did.
struct NightOutcome {
  bool busy = false;  // another night held the folder for the whole wait: nothing was done
  // The pack's exit status: 0 when it stored the archive with no member left out; otherwise
  // nothing after the pack ran.
  int packStatus = 0;
  PackCommandOutcome pack;
  int stopSignal = 0;   // the signal that stopped the night, or 0
  bool failed = false;  // a copy, a test, a removal or a record failed: the night exits 1
  enum class Copy { kNone, kFailed, kStored };
  Copy copy = Copy::kNone;
  std::string copyPath;  // where the copy was stored
  FolderTally local;
  FolderTally copied;  // the copy folder's, when the copy was stored
};

// Runs one night for `options` on the workers of `pool`, in this order: takes the folder's
// night lock (waiting up to `lockWaitMilliseconds`), packs the folder, remembers an archive
// stored with a member left out, copies the new archive into the copy folder, then re-tests
// and prunes the folder and, when the copy was stored, the copy folder. Lines of the job go to
// `say`; the pack's and the tests' own notices go where notices go, except that a test's are
// gathered into its damaged line. The caller has the stop signals handled (StopOnSignals).
NightOutcome RunNight(const NightlyOptions& options, WorkerPool& pool, const NightLineSink& say,
                      int lockWaitMilliseconds = kNightLockWaitMilliseconds);

// The file in which a folder remembers the members its archive `archiveName` was stored
// without: "." + archiveName + ".incomplete", one member name a line.
std::string IncompleteRecordName(const std::string& archiveName);

}  // namespace vek
