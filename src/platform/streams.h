// SPDX-License-Identifier: MIT
// File streams: the only way the program reads or writes a data file or an archive.
//
// The five do_ calls behave as stdio's fopen, fread, fwrite, feof and fclose do on a binary
// stream. Handles are 32-bit and 0 means "no stream". Every read and write goes straight to
// the operating system, so a short count is known at the call that caused it and a stream's
// position is always exact (packing relies on that to cut a failed member back out).
//
// The calls may come from several threads, as long as each stream is used by one thread at a
// time (packing reads its input on one thread and writes the archive on another).
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream_types.h"

namespace vek {

class TrailingBytes;

// Opens `name` with mode "rb" (read) or "wb" (create or cut to length 0, then write).
// Returns 0 when the file cannot be opened, when it is a directory, or for any other mode.
FileHandle do_fopen(const std::string& name, const std::string& mode);
// Opens the archive to read at `name`: a file on a disk or, on POSIX, also a FIFO, a pipe or a
// socket, which are read as streams that end. Returns 0 when it cannot be opened and for
// anything whose reads may never end or that is not the archive's bytes: a directory, a
// terminal or any other character or block device and, on Windows, anything that is not a disk
// file (device names such as COM1 or aux.z are refused before an open could wait on them).
FileHandle do_fopen_archive(const std::string& name);
// Reads up to size * count bytes; returns the number of whole items read. A short count
// means the end of the stream (do_feof is then non-zero) or a read error.
std::int32_t do_fread(void* buffer, std::int32_t size, std::int32_t count, FileHandle handle);
// Writes size * count bytes; returns the number of whole items written. A short count is
// a write error.
std::int32_t do_fwrite(const void* buffer, std::int32_t size, std::int32_t count,
                       FileHandle handle);
// Non-zero once a read has met the end of the stream.
std::int32_t do_feof(FileHandle handle);
// Moves a reading stream's position `count` bytes forward: with a seek where the stream can
// seek (so it costs the same for any count), by reading and discarding the bytes where it
// cannot (a pipe or a FIFO). True when the stream held that many more bytes; when it ends
// sooner the position is left at its end, do_feof is non-zero and the result is false, as a
// read of those bytes would have found.
bool do_fskip(FileHandle handle, std::int64_t count);
// Closes the stream; 0 on success, -1 on failure or for an unknown handle.
std::int32_t do_fclose(FileHandle handle);

// Opens the data file `name` for reading, never blocking and only when it is a regular file
// or a symlink to one; 0 otherwise, with `lookup` saying why.
FileHandle do_fopen_regular(const std::string& name, DataFileLookup& lookup);

// Creates a new file at `path` for writing; fails (returns 0) if anything exists there.
// The file gets the permissions a plain create gives (0666 less the umask).
FileHandle do_fcreate_exclusive(const std::string& path);
// The stream's position in bytes (for a stream that cannot seek, the bytes read and skipped
// since it was opened), or -1.
std::int64_t do_ftell(FileHandle handle);
// Cuts the file to `length` bytes and moves the position there.
bool do_ftruncate(FileHandle handle, std::int64_t length);
// Moves the stream's position to `offset` bytes from the start.
bool do_fseek(FileHandle handle, std::int64_t offset);
// The open file's permission bits, as POSIX mode bits; 0777 where the system keeps none.
std::uint32_t do_fpermissions(FileHandle handle);
// The version of the file open as `handle`; false when the system cannot tell it.
bool do_fversion(FileHandle handle, FileVersion& version);
// The version of the file that `path` names now (a symlink is followed); false when nothing
// is there or the system cannot tell it.
bool QueryFileVersion(const std::string& path, FileVersion& version);
// The version of the entry at `path` itself: a symlink's own, not its target's. False when
// nothing is there or the system cannot tell it.
bool QueryEntryVersion(const std::string& path, FileVersion& version);
// Makes the reading stream `handle` trail the writing of its file: each read and skip waits
// until the bytes it asks for are published in `trail`, which must outlive the stream, and
// fails once the trail has spoiled the reader (trailing_bytes.h).
void TrailWrites(FileHandle handle, TrailingBytes& trail);
// Forces the file's data to stable storage.
bool do_fsync(FileHandle handle);
// Asks the system to start writing the stream's data to storage as it is written, so that a
// final do_fsync has little left to wait for. Changes nothing about what is written.
void StartWritebackAsWritten(FileHandle handle);

// Why the last stream call, or PendingFile step, that failed on this thread failed, as the
// system says it ("No space left on device"; on Windows the system's message), or "not a
// regular file" after do_fopen_regular met a FIFO, device or socket; "" when no
// failure has been noted on this thread. A failed call notes its reason before it returns, so
// whoever meets the failure reads it straight after, on the same thread, before any other
// call can note another.
std::string LastFailureReason();
// Removes the file (or the symlink itself) at `path`. False when it could not be removed, with
// LastFailureReason() saying why.
bool RemoveFile(const std::string& path);
// The path a stream was opened with ("" for an unknown handle).
std::string StreamPath(FileHandle handle);
// The detail line for a failed call on `handle`: "<its path>: <LastFailureReason()>".
std::string StreamFailureDetail(FileHandle handle);

// Closes a stream when it goes out of scope.
class StreamCloser {
 public:
  explicit StreamCloser(FileHandle handle) : handle_(handle) {}
  ~StreamCloser() {
    if (handle_ != 0) do_fclose(handle_);
  }
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;
  FileHandle get() const { return handle_; }

 private:
  FileHandle handle_;
};

}  // namespace vek
