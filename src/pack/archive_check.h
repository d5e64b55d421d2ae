// Reading an archive of the day the way the test command does, for the pack's own decisions.
#pragma once

#include <string>

#include "pipeline/worker_pool.h"
#include "platform/streams.h"

namespace vek {

// True when the archive at `path` opens and every member up to the one marked last reads and
// inflates cleanly, as the test command would find; shows nothing either way. `version`
// receives the identity of the file that was read (when it could be opened), so that the
// caller can tell it from a file put in its place later. The blocks are inflated on `pool`.
bool IsSoundArchive(const std::string& path, WorkerPool& pool, FileVersion& version);

}  // namespace vek
