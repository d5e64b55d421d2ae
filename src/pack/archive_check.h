// SPDX-License-Identifier: MIT
// Reading an archive of the day the way the test command does, for the pack's own decisions.
#pragma once

#include <string>
#include <vector>

#include "pack/member_compressor.h"

#include "pipeline/worker_pool.h"
#include "platform/streams.h"

namespace vek {

// True when the entry at `path` is a regular file (or the running user's or root's symlink to
// one) that opens without waiting and every member up to the one marked last reads and inflates
// cleanly, as the test command would find; shows nothing either way. A FIFO, a device, a
// dangling or another user's symlink and a file that cannot be read are not sound. `version`
// receives the version of the entry itself (QueryEntryVersion; size -1 when nothing is there),
// so that the caller can tell it from anything put in its place or written into it later. The
// blocks are inflated on `pool`.
bool IsSoundArchive(const std::string& path, WorkerPool& pool, FileVersion& version);

// Opens the finished archive at `path` again, read-only, and reads it from its start as the
// test command reads, on `pool`: true when it holds exactly the members of `packed`, in that
// order, with the last one (and only it) marked last, each with its name and with blocks that
// inflate to their raw lengths with the CRC-32 taken when they were read, and nothing after
// them. Otherwise false, with `detail` saying where the archive first differs. Shows nothing.
bool ReadsBackAsPacked(const std::string& path, const std::vector<PackedMember>& packed,
                       WorkerPool& pool, std::string& detail);

}  // namespace vek
