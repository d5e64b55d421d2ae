// Appending one file to an open archive as one member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/worker_pool.h"
#include "platform/status_line.h"
#include "platform/streams.h"

namespace vek {

// Appends the file at `path` to `archive` as one member: the marker (LastMemberMarker when
// `isLast`), the name field of GetFileName(path), then the contents in blocks of BlockSize
// raw bytes, each compressed on its own at level 9, closed by the end marker after a full
// last block or for an empty file.
//
// The input is looked up without blocking and packed only when it is a regular file (or a
// symlink to one). Returns kPacked when the member was written whole; `permissions`, when
// given, then receives the input's permission bits. Returns kAbsent, having written and shown
// nothing, when nothing or a directory is at `path`. Returns kFailed after showing one of
// "Error reading archive input file." (also for anything else at `path` that has an entry but
// cannot be packed: a FIFO, a device, a dangling symlink, a file that cannot be opened),
// "Error compressing archive. Returned <status>" or "Error writing compressed archive."; the
// archive then may hold part of the member, and the caller must cut it back to where the
// member began. A name that the archive's code page cannot hold exactly (see
// CanStoreFileName) is such a failure too, with the read message and nothing written.
//
// The workers of `pool` compress blocks in parallel (null: a plain loop on the calling
// thread). The archive and the messages are the same for every thread count. The caller must
// have positioned `archive` where the member begins. A C++ exception met on the way is
// rethrown, the archive keeping what was written.
// `status`, when given, is told of the member and of every block written.
enum class MemberResult { kPacked, kAbsent, kFailed };
MemberResult CompressFileIntoStream(const std::string& path, FileHandle archive, bool isLast,
                                    WorkerPool* pool = nullptr, StatusLine* status = nullptr,
                                    std::uint32_t* permissions = nullptr);

// One file on a pack list.
struct PackEntry {
  std::string path;
  bool isLast;  // carries LastMemberMarker
};

// A member that a pack run wrote whole.
struct PackedMember {
  std::int64_t start;         // where it begins in the archive
  std::uint32_t permissions;  // its input's permission bits
};
// What a pack run did.
struct PackOutcome {
  bool trusted = true;               // false: packing stopped, the archive must not be stored
  bool anyFailed = false;            // some member failed and was cut back out
  std::vector<PackedMember> packed;  // in archive order
};

// Appends each file of `entries`, in order, to `archive` as CompressFileIntoStream would,
// but in one unbroken run: the next file is opened and read while the blocks of the one
// before it are still being compressed and written. A file that is absent leaves no trace. A
// member that fails shows its message as CompressFileIntoStream does and is cut back out of
// the archive, and packing goes on with the next file; so does a C++ exception, which is
// shown as a notice (its text, or "unknown failure while packing <name>").
//
// The outcome is not trusted when packing stopped because the archive can no longer be
// trusted: its position could not be read before a member ("Error writing compressed
// archive." is shown) or a failed member could not be cut back (its message has been shown).
PackOutcome CompressFilesIntoStream(const std::vector<PackEntry>& entries, FileHandle archive,
                                    WorkerPool* pool, StatusLine* status = nullptr);

}  // namespace vek
