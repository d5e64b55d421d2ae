// SPDX-License-Identifier: MIT
// The narrow file-system calls each system's backend (posix/posix_files.cpp or
// windows/windows_files.cpp) provides to the portable PendingFile and stale-file cleanup
// (pending_file.cpp), which hold every rule about temporary files. Shared by the platform's own
// files only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/native/native_stream.h"

namespace vek::native {

// Creates a new file at `path` for writing that only its owner may read or write, and that
// no other process can delete or rename while it is open. kNone on failure; `nameTaken` then
// says whether the failure was only that something already exists at the path.
Native CreateTemporary(const std::string& path, bool& nameTaken);

enum class LockResult {
  kHeld,         // this descriptor now holds the file's exclusive lock
  kBusy,         // another open file holds it
  kUnsupported,  // the file system offers no locks at all
};
// Takes the exclusive lock of an open file without waiting.
LockResult TryLockExclusive(Native n);

// Opens the existing regular file at `path` (a symlink is not followed) so that it can be
// locked and removed; on Windows it is shared with nobody, so the open fails while any other
// process has the file open. kNone when it is not a regular file or cannot be opened.
Native OpenForRemoval(const std::string& path);

// True when `path` still names the very file that is open as `n`, not another file put in
// its place.
bool IsOpenFileAt(Native n, const std::string& path);

// Removes the file at `path`, which is open as `n` and held by this process. Best effort.
void RemoveOpenFile(Native n, const std::string& path);

// Renames the open file `n`, now at `from`, to `to`, replacing whatever file is there (a
// symlink at `to` is replaced, not followed), or with `replace` false only where nothing is
// at `to`. The file stays open.
enum class RenameResult { kDone, kTargetExists, kFailed };
RenameResult RenameOpenFile(Native n, const std::string& from, const std::string& to, bool replace);

// The lock of a folder's stores is the exclusive lock of a lock file that the running user
// creates in the folder (kFolderLockName, only its owner may open it) and removes again when it
// lets go, so only a user who may write the folder can ever hold it.
enum class FolderLockResult {
  kHeld,    // `lock` now holds the folder's lock; let go with UnlockFolder
  kBusy,    // another run holds it
  kFailed,  // it cannot be taken at all; the system's last error says why, or `notRegular`
};
// Tries once, without waiting, to take the lock of folder `dir` ("" is the current
// directory). The lock file is created or opened without following a symlink; a symlink or
// anything but a regular file at its name fails with `notRegular` set, and a lock file this
// user may not open fails with the system's error. On Windows, which offers
// no lock of a folder's entries, always kHeld with `lock` kNone.
FolderLockResult TryLockFolder(const std::string& dir, Native& lock, bool& notRegular);
// Lets go of a lock TryLockFolder took: removes the lock file while still holding it (where it
// is still the file at its name), then closes it.
void UnlockFolder(Native lock, const std::string& dir);
// Tries once, without waiting, to take the lock of the lock file at `path` on every system:
// as TryLockFolder on POSIX; on Windows the file is opened shared with nobody and removed when
// it is closed, so a second open of it is kBusy while it is held.
FolderLockResult TryLockFile(const std::string& path, Native& lock, bool& notRegular);
// Lets go of a lock TryLockFile took, removing the lock file.
void UnlockFile(Native lock, const std::string& path);

// Today's local date as "yyyymmdd".
std::string LocalDate();
// QueryFolderPlace's answer from the system; false with the system's last error set.
bool FolderPlaceOf(const std::string& dir, FolderPlace& place);
// Removes the entry at `path` (a symlink itself); false with the system's last error set.
bool RemoveEntry(const std::string& path);
// Writes `text` as one error entry of the source "vekcompress" to the system's log: the
// Application event log on Windows; nothing elsewhere. Best effort.
void ReportToSystemLog(const std::string& text);
// Creates the folder `dir`, one level, private to its owner where the system has modes; false
// with the system's last error set.
bool CreateFolder(const std::string& dir);

enum class SyncResult { kDone, kFailed, kUnsupported };
// Forces the directory's entries to stable storage. kUnsupported when the file system cannot
// sync a directory or the directory cannot be opened for it.
SyncResult SyncDirectory(const std::string& dir);

// Permission bits and owner of a file, on systems that keep them.
struct Ownership {
  bool known = false;  // false: no file, or not a regular file
  std::uint32_t mode = 0;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};
// The regular file at `path` (a symlink is not followed); known is false for anything else.
Ownership OwnershipOf(const std::string& path);
// The permission bits a plain create gives a file: 0666 less the process's umask.
std::uint32_t PlainCreateMode();
// Gives the open file `n` the owner and group of `owner` where the process may set them
// (failures to do so are ignored), then the permission bits `mode`. With `keepUser` false
// the file stays the running user's, and takes the group of `owner` only when the running
// user is a member of that group. False only when the permission bits cannot be set. Does
// nothing where the system keeps no such bits.
bool SetOwnershipAndMode(Native n, const Ownership& owner, bool keepUser, std::uint32_t mode);

// The names of the entries in `dir` ("" is the current directory).
std::vector<std::string> ListDirectory(const std::string& dir);

}  // namespace vek::native
