// SPDX-License-Identifier: MIT
// The calls each system's backend provides to the portable stream layer (streams.cpp).
// Shared by the platform's own files only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream_types.h"

namespace vek::native {

using Native = std::intptr_t;  // a descriptor or a HANDLE
inline constexpr Native kNone = -1;

// Opens an existing file ("rb") or creates or cuts one ("wb"); kNone on failure and for a
// directory.
Native Open(const std::string& path, bool forWriting);
// Opens the archive to read, as do_fopen_archive says; kNone for anything it refuses.
Native OpenArchive(const std::string& path);
// True when the position of `n` can be moved with a seek (a regular file on a disk).
bool CanSeek(Native n);
// Creates a new file; kNone if anything exists there or on any other failure.
Native CreateExclusive(const std::string& path);
// Opens a data file for reading without ever blocking, and only when it is a regular file
// (or a symlink to one). On kNone `lookup` says whether nothing usable is at the name
// (nothing, or a directory) or something that cannot be packed is.
Native OpenRegular(const std::string& path, DataFileLookup& lookup);
// Reads up to `bytes`: the count read, 0 at the end of the file, -1 on an error.
long Read(Native n, void* buffer, std::size_t bytes);
// Writes up to `bytes`: the count written (more than 0), or -1 on an error.
long Write(Native n, const void* buffer, std::size_t bytes);
// Writes until all `bytes` are out or a write fails, and returns the count written; after a
// failure the system's last error says why. The one loop over Write, for streams and for the
// notices and output on the standard streams alike.
std::size_t WriteAll(Native n, const void* buffer, std::size_t bytes);
// Reads until `bytes` are in, the file ends or a read fails, and returns the count read;
// `failed` says whether a read failed, and the system's last error then says why. The one loop
// over Read.
std::size_t ReadAll(Native n, void* buffer, std::size_t bytes, bool& failed);
// How a skip ended: all the bytes skipped, the stream ended first (its position is then at its
// end), or a call failed (the system's last error says why).
enum class SkipResult { kDone, kEnd, kFailed };
// Moves the position `count` bytes forward: with a seek where `seekable`, by reading and
// discarding the bytes where not. `skipped` gets the bytes read past (0 after a seek).
SkipResult Skip(Native n, bool seekable, std::int64_t count, std::int64_t& skipped);
bool Close(Native n);
std::int64_t Tell(Native n);
// The file's length in bytes, or -1.
std::int64_t Size(Native n);
// Moves the position to `at` bytes from the start; false on an error.
bool SeekTo(Native n, std::int64_t at);
bool Truncate(Native n, std::int64_t length);
// The open file's permission bits (0777 where the system keeps none).
std::uint32_t PermissionBits(Native n);
bool Sync(Native n);
// The version of the open file; false when the system cannot tell it.
bool Version(Native n, FileVersion& version);
// The version of the file `path` names (a symlink is followed); false when there is none.
bool VersionAt(const std::string& path, FileVersion& version);
// The version of the entry `path` itself (a symlink is not followed); false when there is none.
bool EntryVersionAt(const std::string& path, FileVersion& version);
// Starts writing bytes [from, from + length) to storage without waiting; may do nothing.
void StartWriteback(Native n, std::uint64_t from, std::uint64_t length);
// The system's last error on this thread (errno, GetLastError), and the system's text for it
// without a final full stop or line break; "" for 0.
int LastError();
void ClearError();
std::string ErrorText(int code);

}  // namespace vek::native

namespace vek {
// The native descriptor or HANDLE behind an open stream, or native::kNone.
native::Native StreamNative(FileHandle handle);
// native::CreateTemporary as a stream; 0 on failure.
FileHandle OpenTemporaryStream(const std::string& path, bool& nameTaken);
// Notes the system's last error as the reason of a failure just met on this thread, for
// LastFailureReason.
void NoteSystemFailure();
}  // namespace vek
