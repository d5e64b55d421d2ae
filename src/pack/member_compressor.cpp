// SPDX-License-Identifier: MIT
// The member compressor: one pack run through the block pipeline, its reading side on the
// calling thread and its writing side on the writer thread.
#include "pack/member_compressor.h"

#include "pack/pack_sides.h"
#include "pipeline/block_pipeline.h"

namespace vek {

PackOutcome CompressFilesIntoStream(const std::vector<std::string>& paths, FileHandle archive,
                                    WorkerPool* pool, Progress* status, TrailingBytes* trail,
                                    bool listed) {
  PackHandoff handoff;
  PackReader reader(paths, handoff, listed);
  PackWriter writer(archive, status, handoff, trail);
  PackOutcome outcome;
  outcome.trusted = BlockPipeline(reader, writer, pool).Run();
  outcome.anyFailed = writer.outcome().anyFailed;
  outcome.packed = writer.outcome().packed;
  outcome.failed = writer.outcome().failed;
  return outcome;
}

}  // namespace vek
