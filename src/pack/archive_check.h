// SPDX-License-Identifier: MIT
// Reading an archive of the day the way the test command does, for the pack's own decisions.
#pragma once

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_reader.h"
#include "pack/member_compressor.h"
#include "pipeline/worker_pool.h"
#include "platform/streams.h"
#include "platform/trailing_bytes.h"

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

// What a walk over a read-back found of each member: its name and its blocks' raw lengths and
// CRC-32s, in archive order, and whether it ended.
struct ReadBackMember {
  std::string name;
  std::vector<PackedBlock> blocks;
  bool ended = false;
};

// ReadsBackAsPacked while the archive is still being written: a thread of its own walks the
// temporary archive at `path` on a read-only handle of its own, through the same reader and
// verdict, as the writer publishes its bytes in trail(); the blocks are inflated and their
// CRC-32s taken on `pool`'s workers soon after they were written. The writer must publish
// every byte it writes and withdraw (TrailingBytes::Withdraw) every byte before it cuts or
// rewrites it. A pool without workers, or a walk that cannot start, reads back at Finish.
// Destroying it before Finish abandons the walk and waits for its thread.
class TrailingReadBack {
 public:
  TrailingReadBack(const std::string& path, WorkerPool& pool);
  ~TrailingReadBack();
  TrailingReadBack(const TrailingReadBack&) = delete;
  TrailingReadBack& operator=(const TrailingReadBack&) = delete;

  // Null when the walk did not start: the writer then publishes nothing.
  TrailingBytes* trail() { return thread_.joinable() ? &trail_ : nullptr; }

  // Call once the archive is complete: ends publishing, waits for the walk and gives
  // ReadsBackAsPacked's result for `packed`. When the writer spoiled the walk by cutting or
  // rewriting bytes it had read, or the walk did not start, the archive is read back whole
  // from its start instead. Rethrows what the walk threw.
  bool Finish(const std::vector<PackedMember>& packed, std::string& detail);

 private:
  void Walk();

  std::string path_;
  WorkerPool& pool_;
  TrailingBytes trail_;
  FileHandle handle_ = 0;
  std::string openFailure_;  // why the handle could not be opened, or empty
  std::vector<ReadBackMember> members_;
  ReadFindings findings_;
  std::exception_ptr thrown_;  // by the walk
  std::thread thread_;
};

}  // namespace vek
