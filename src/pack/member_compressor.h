// SPDX-License-Identifier: MIT
// Appending files to an open archive, one member each, in one unbroken run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/progress.h"
#include "pipeline/worker_pool.h"
#include "platform/streams.h"
#include "platform/trailing_bytes.h"

namespace vek {

// One block of a member as it was read: its length and the CRC-32 of its bytes.
struct PackedBlock {
  std::int32_t rawLength;
  std::uint32_t crc;
};
// A member that a pack run wrote whole.
struct PackedMember {
  std::int64_t start;               // where it begins in the archive
  std::uint32_t permissions;        // its input's permission bits
  std::string name;                 // its name field
  std::vector<PackedBlock> blocks;  // in order
  bool markedLast = false;          // written with LastMemberMarker
};
// A member that a pack run gave up and cut back out, and why: the system's reason, or the
// message it showed where there is none.
struct FailedMember {
  std::string name;
  std::string reason;
};
// What a pack run did.
struct PackOutcome {
  bool trusted = true;               // false: packing stopped, the archive must not be stored
  bool anyFailed = false;            // some member failed and was cut back out
  std::vector<PackedMember> packed;  // in archive order
  std::vector<FailedMember> failed;  // in the order of `paths`
};

// Appends each file of `paths`, in order, to `archive` as one member: the marker
// LastMemberMarker for the last path and MoreMembersMarker for every other (when the last
// path's member is not written, the caller marks the last member written), the name field of
// GetFileName(path), then the contents in blocks of BlockSize raw bytes, each compressed on its own
// at level 9, closed by the end marker after a full last block or for an empty file. It is one
// unbroken run: the next file is opened and read while the blocks of the one before it are still
// being compressed and written.
//
// Each input is looked up without blocking and packed only when it is a regular file (or a
// symlink to one); nothing or a directory at a path leaves no trace and shows nothing. A
// member fails after showing one of "Error reading archive input file." (also for anything
// else that has an entry but cannot be packed: a FIFO, a device, a dangling symlink, a file
// that cannot be opened, and a name that the archive's code page cannot hold exactly, see
// CanStoreFileName), "Error compressing archive. Returned <status>" or "Error writing
// compressed archive."; so does a C++ exception, shown as a notice (its text, or "unknown
// failure while packing <name>"). A file that changes while it is read is read again from
// its start, and fails its member with the read message when it keeps changing. Each of these
// messages has one line after it, "<path>: left out of the archive: <reason>". A failed
// member is cut back out of the archive and packing goes on with the next file.
//
// The outcome is not trusted when packing stopped because the archive can no longer be
// trusted: its position could not be read before a member ("Error writing compressed
// archive." is shown) or a failed member could not be cut back (its message has been shown).
//
// The workers of `pool` compress blocks in parallel (null: a plain loop on the calling
// thread). The archive and the messages are the same for every thread count. The caller must
// have positioned `archive` where the first member begins. `status`, when given, is told of
// each member and of every block written. `trail`, when given, has every byte published once
// it is written and withdrawn before it is cut back, for a reader that trails the writing.
// With `listed`, every path of `paths` is one that was found at the run's start: one with
// nothing (or a directory) at its name when its turn comes fails its member with
// "Error reading archive input file." and the reason kVanishedDuringPack.
PackOutcome CompressFilesIntoStream(const std::vector<std::string>& paths, FileHandle archive,
                                    WorkerPool* pool, Progress* status = nullptr,
                                    TrailingBytes* trail = nullptr, bool listed = false);

}  // namespace vek
