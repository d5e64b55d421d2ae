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
#include <functional>
#include <string>

namespace vek {

using FileHandle = std::int32_t;

// Opens `name` with mode "rb" (read) or "wb" (create or cut to length 0, then write).
// Returns 0 when the file cannot be opened, when it is a directory, or for any other mode.
FileHandle do_fopen(const std::string& name, const std::string& mode);
// Reads up to size * count bytes; returns the number of whole items read. A short count
// means the end of the stream (do_feof is then non-zero) or a read error.
std::int32_t do_fread(void* buffer, std::int32_t size, std::int32_t count, FileHandle handle);
// Writes size * count bytes; returns the number of whole items written. A short count is
// a write error.
std::int32_t do_fwrite(const void* buffer, std::int32_t size, std::int32_t count,
                       FileHandle handle);
// Non-zero once a read has met the end of the stream.
std::int32_t do_feof(FileHandle handle);
// Moves a reading stream's position `count` bytes forward without reading them (a seek, so
// it costs the same for any count). True when the stream held that many more bytes; when it
// ends sooner the position is left at its end, do_feof is non-zero and the result is false,
// as a read of those bytes would have found. Counts as a read call for the test seam.
bool do_fskip(FileHandle handle, std::int64_t count);
// Closes the stream; 0 on success, -1 on failure or for an unknown handle.
std::int32_t do_fclose(FileHandle handle);

// How the lookup of a data file ended.
enum class DataFileLookup {
  kOpened,    // a regular file, or a symlink to one, is open for reading
  kAbsent,    // nothing is at the name, or a directory is
  kUnusable,  // something else is: a FIFO, device or socket, a dangling or looping symlink, or
              // a file that cannot be opened (no permission, held by another program)
};
// Opens the data file `name` for reading, never blocking and only when it is a regular file
// or a symlink to one; 0 otherwise, with `lookup` saying why. An injected open fault makes it
// kUnusable.
FileHandle do_fopen_regular(const std::string& name, DataFileLookup& lookup);

// Creates a new file at `path` for writing; fails (returns 0) if anything exists there.
// The file gets the permissions a plain create gives (0666 less the umask).
FileHandle do_fcreate_exclusive(const std::string& path);
// The stream's position in bytes, or -1.
std::int64_t do_ftell(FileHandle handle);
// Cuts the file to `length` bytes and moves the position there.
bool do_ftruncate(FileHandle handle, std::int64_t length);
// Moves the stream's position to `offset` bytes from the start.
bool do_fseek(FileHandle handle, std::int64_t offset);
// The open file's permission bits, as POSIX mode bits; 0777 where the system keeps none.
std::uint32_t do_fpermissions(FileHandle handle);
// What tells one version of a file from another: its length, the times the system changes
// with its content or its entry, and its identity (device and inode; on Windows the volume and
// the file index). Times are in the system's own units; Windows keeps no change time (0).
struct FileVersion {
  std::int64_t size = -1;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileVersion&) const = default;
  bool SameFile(const FileVersion& other) const {
    return device == other.device && index == other.index;
  }
};
// The version of the file open as `handle`; false when the system cannot tell it.
bool do_fversion(FileHandle handle, FileVersion& version);
// The version of the file that `path` names now (a symlink is followed); false when nothing
// is there or the system cannot tell it.
bool QueryFileVersion(const std::string& path, FileVersion& version);
// Forces the file's data to stable storage.
bool do_fsync(FileHandle handle);
// Asks the system to start writing the stream's data to storage as it is written, so that a
// final do_fsync has little left to wait for. Changes nothing about what is written.
void StartWritebackAsWritten(FileHandle handle);

// Why the last stream call, or PendingFile step, that failed on this thread failed, as the
// system says it ("No space left on device"; on Windows the system's message); "" when no
// failure has been noted on this thread. A failed call notes its reason before it returns, so
// whoever meets the failure reads it straight after, on the same thread, before any other
// call can note another.
std::string LastFailureReason();

// Test seam. A test can make the Nth read or write call (counted from 1 since the last
// ClearStreamFaults, over all streams) misbehave, and read how many calls a run made.
enum class StreamFault {
  kFail,     // nothing is transferred; the call returns 0 and the stream is in error
  kShort,    // half of the bytes are transferred, then the stream is in error
  kThrow,    // the call throws std::runtime_error before transferring anything
  kNoSpace,  // as kFail, for a write: the reason is the system's "no space left" error
};
struct StreamCallCounts {
  std::int64_t opens = 0;  // do_fopen, do_fopen_regular, do_fcreate_exclusive and temporary files
  std::int64_t reads = 0;
  std::int64_t writes = 0;
  std::int64_t syncs = 0;  // do_fsync, and syncing a directory after a rename
  std::int64_t locks = 0;  // locks of temporary files
  std::int64_t truncates = 0;
};
// The Nth open fails as if permission were denied (kShort and kNoSpace act as kFail). A read or
// write fault other than kNoSpace fails with the system's input/output error as its reason.
void InjectOpenFault(std::int64_t nth, StreamFault fault);
void InjectReadFault(std::int64_t nth, StreamFault fault);
void InjectWriteFault(std::int64_t nth, StreamFault fault);
// The Nth sync of a file's data or of a directory fails with an I/O error, or (kUnsupported)
// as on a file system that cannot sync directories, which only a file's sync counts as a
// failure.
// kNoDescriptor makes the folder's open for its sync fail as when the process has run out of
// descriptors, which is a failure.
enum class SyncFault { kIoError, kUnsupported, kNoDescriptor };
void InjectSyncFault(std::int64_t nth, SyncFault fault);
// From the Nth lock of a temporary file on (a PendingFile's or the stale-file cleanup's),
// every lock fails: kBusy as if another process held it, kUnsupported as on a file system
// without locks.
enum class LockFault { kBusy, kUnsupported };
void InjectLockFault(std::int64_t fromNth, LockFault fault);
// Runs `hook` once, in the next PendingFile::Commit, just before the finished temporary file
// takes its target's place, so that a test can act as a second run at that moment. An empty
// hook removes it; ClearStreamFaults does too.
void SetCommitHook(std::function<void()> hook);
// The Nth do_ftruncate fails with an input/output error, cutting nothing.
void InjectTruncateFault(std::int64_t nth);
// Runs `hook` once with the path of the next temporary file a PendingFile creates, right
// after the create and before the file is locked, so that a test can act as another process
// at that moment. An empty hook removes it; ClearStreamFaults does too.
void SetCreateHook(std::function<void(const std::string& path)> hook);
// Calls `hook` just before every read call (do_fread, do_fskip) with that call's number, on
// the thread that reads, so that a test can change a file at a chosen read. An empty hook
// removes it; ClearStreamFaults does too.
void SetReadHook(std::function<void(std::int64_t nth)> hook);
// Removes any injected fault and hook and sets the counters back to 0.
void ClearStreamFaults();
StreamCallCounts GetStreamCallCounts();
// Number of streams open now; lets tests prove that every path closes what it opened.
int OpenStreamCount();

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
