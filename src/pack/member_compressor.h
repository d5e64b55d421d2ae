// Appending one file to an open archive as one member.
#pragma once

#include <cstdint>
#include <string>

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
// `threads` workers compress blocks in parallel (1: a plain loop on the calling thread). The
// archive and the messages are the same for every thread count. The caller must have
// positioned `archive` where the member begins.
// `status`, when given, is told of the member and of every block written.
enum class MemberResult { kPacked, kAbsent, kFailed };
MemberResult CompressFileIntoStream(const std::string& path, FileHandle archive, bool isLast,
                                    int threads = 1, StatusLine* status = nullptr,
                                    std::uint32_t* permissions = nullptr);

}  // namespace vek
