// SPDX-License-Identifier: MIT
// The tests' backend (test_backend.cpp): the table of system calls that the tests and the fuzz
// targets link in place of the program's. Through it a test makes chosen calls of the streams,
// syncs and temporary-file locks fail, changes the bytes of a chosen write, acts as another
// process or sends a stop signal at chosen moments, and reads how many calls a run made. Until
// a test asks for any of that, every call goes straight to the system's backend.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vek {

// A test can make the Nth read or write call (counted from 1 since the last
// ClearStreamFaults, over all streams or over the streams of one role) misbehave, and read how
// many calls a run made.
enum class StreamFault {
  kFail,       // nothing is transferred; the call returns 0 and the stream is in error
  kShort,      // half of the bytes are transferred, then the stream is in error
  kThrow,      // the call throws std::runtime_error before transferring anything
  kNoSpace,    // as kFail, for a write: the reason is the system's "no space left" error
  kNameTaken,  // as kFail, for a temporary file's create: something is already at the name
};
struct StreamCallCounts {
  std::int64_t opens = 0;  // do_fopen, do_fopen_regular, do_fcreate_exclusive and temporary files
  std::int64_t reads = 0;
  std::int64_t writes = 0;
  std::int64_t syncs = 0;  // do_fsync, and syncing a directory after a rename
  std::int64_t locks = 0;  // locks of temporary files
  std::int64_t truncates = 0;
  std::int64_t closes = 0;
  std::int64_t stores = 0;  // PendingFile::Commit's looks at the file it is to replace
};
// What a stream is for, told from how it was opened and the name it was opened with, so that a
// test can count the calls of one side of a run where several streams are read at once (the
// pack reads its archive back while it still reads data files).
enum class StreamRole {
  kAny,                // every stream
  kDataFile,           // a data file the pack reads (do_fopen_regular, not an archive's name)
  kTemporaryWritten,   // a temporary file written: the pack's archive, or a restored file
  kTemporaryReadBack,  // a temporary file opened again to read it (the pack's read-back)
  kOlderArchive,       // the archive of the day the pack finds at its name (do_fopen_regular)
  kArchive,            // an archive read by restoring, testing or listing (do_fopen_archive)
  kOther,              // anything else (lock files, do_fopen of other names)
};
// The Nth open (or read, or write) of a stream of `role` fails; an open as if permission were
// denied (kShort and kNoSpace act as kFail; kNameTaken as if something were at the name, which
// a temporary file takes for a name in use). A read or write fault other than kNoSpace fails
// with the system's input/output error as its reason.
void InjectOpenFault(std::int64_t nth, StreamFault fault, StreamRole role = StreamRole::kAny);
void InjectReadFault(std::int64_t nth, StreamFault fault, StreamRole role = StreamRole::kAny);
void InjectWriteFault(std::int64_t nth, StreamFault fault, StreamRole role = StreamRole::kAny);
// The reason LastFailureReason() gives after a read or write that `fault` failed, in the
// system's own words: a full disk for kNoSpace, an input/output error for the others.
std::string InjectedFaultReason(StreamFault fault);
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
// Runs `hook` once, in the next PendingFile::Commit, at its look at the file it is to replace
// (after the finished file's check, before its permissions, sync and rename), so that a test
// can act as a second run at that moment. An empty
// hook removes it; ClearStreamFaults does too.
void SetCommitHook(std::function<void()> hook);
// Runs `hook` once, right after the next lock of a lock file (the folder's, a night's) is taken
// and before the look at its name, so that a test can act as the run that held it and removed the
// file before letting go. An empty hook removes it; ClearStreamFaults does too.
void SetLockFileHook(std::function<void()> hook);
// The Nth do_ftruncate fails with an input/output error, cutting nothing.
void InjectTruncateFault(std::int64_t nth);
// The Nth close of a stream fails with an input/output error; the stream is closed all the
// same, as a close that could not write back its data leaves it.
void InjectCloseFault(std::int64_t nth);
// Runs `hook` once with the path of the next temporary file a PendingFile creates, right
// after the create and before the file is locked, so that a test can act as another process
// at that moment. An empty hook removes it; ClearStreamFaults does too.
void SetCreateHook(std::function<void(const std::string& path)> hook);
// Calls `hook` just before every read call (do_fread, do_fskip) of a stream of `role` with that
// call's number among them, on the thread that reads, so that a test can change a file or wait
// at a chosen read. An empty hook removes it; ClearStreamFaults does too.
void SetReadHook(std::function<void(std::int64_t nth)> hook, StreamRole role = StreamRole::kAny);
// Calls `change` with the bytes of every write to a stream from now on, the path the stream
// was opened with and the offset the bytes go to, before they are written; it may change them
// (not their number). An empty function removes it; ClearStreamFaults does too.
using WriteChange = std::function<void(const std::string& path, std::int64_t at,
                                       std::vector<unsigned char>& bytes)>;
void SetWriteChange(WriteChange change);
// Just before the Nth call of `call`'s kind (counted from 1 since the last ClearStreamFaults;
// kSync counts as StreamCallCounts::syncs does), sends `signal` to the process as the system
// would: on POSIX with raise, through the handling StopOnSignals set up; on Windows as the
// console handler does for Ctrl-C (SIGINT) or Ctrl-Break (any other number). The call itself
// then goes on. kStore is a PendingFile's look at the file it is to replace, the last step
// before its lock and rename. With `delayMilliseconds`, the signal comes that long after the
// call began, from another thread (on POSIX sent to the process with kill), while the call may
// be waiting. 0 removes it.
enum class StreamCall { kOpen, kRead, kWrite, kStore, kSync };
void RaiseSignalAt(StreamCall call, std::int64_t nth, int signal,
                   StreamRole role = StreamRole::kAny, int delayMilliseconds = 0);
// Calls `hook` with the path of every open (do_fopen, do_fopen_regular, the archive's open)
// just before it is made, so that a test can remove or replace the file at that moment. An
// empty hook removes it; ClearStreamFaults does too.
void SetOpenHook(std::function<void(const std::string& path)> hook);
// Sets the local date the program reads (LocalDateYmd) to `ymd` ("yyyymmdd"); "" gives the
// system's again, and so does ClearStreamFaults. Safe to call from a hook, to move the clock
// while a command runs.
void SetLocalDate(const std::string& ymd);
// Calls `change` with every folder QueryFolderPlace describes and the system's answer, which it
// may change (a device of its own, other users' write access). An empty function removes it;
// ClearStreamFaults does too.
using FolderPlaceChange = std::function<void(const std::string& dir, FolderPlace& place)>;
void SetFolderPlaceChange(FolderPlaceChange change);
// RemoveFile of exactly `path` fails as if permission were denied; "" removes the fault, and so
// does ClearStreamFaults.
void RefuseRemovalOf(const std::string& path);
// CreatePrivateFolder of exactly `dir` fails as if permission were denied; "" removes the
// fault, and so does ClearStreamFaults.
void RefuseFolderCreationOf(const std::string& dir);
// The entries written to the system's log since the last ClearStreamFaults, in order.
std::vector<std::string> SystemLogEntries();
// Number of streams open now; lets tests prove that every path closes what it opened.
int OpenStreamCount();
// Removes any injected fault and hook and sets the counters back to 0.
void ClearStreamFaults();
// The calls made since the last ClearStreamFaults, on every stream or on those of `role`
// (syncs, locks and truncates are counted for kAny alone).
StreamCallCounts GetStreamCallCounts(StreamRole role = StreamRole::kAny);
}  // namespace vek
