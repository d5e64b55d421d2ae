// SPDX-License-Identifier: MIT
// File-system queries, dates, and safe replacement of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/streams.h"

namespace vek {

// Today's local date as "yyyymmdd".
std::string LocalDateYmd();
// Sets `length` to the size of the file at `path`. False when there is no such file, when
// it is a directory, or when the query fails for any other reason.
bool QueryFileLength(const std::string& path, std::int64_t& length);
// True when `path` itself is a directory; a symlink is not followed.
bool IsDirectory(const std::string& path);
// True when `path` itself is a symbolic link (on Windows any reparse point).
bool IsSymbolicLink(const std::string& path);
// True when `dir` ("" is the current directory) is an existing directory, or a symlink to one.
bool IsExistingFolder(const std::string& dir);
// What the file system that holds a folder takes as a file name, asked once per command.
struct FolderNameRules {
  // The longest name, in the units the file system counts: bytes on POSIX, UTF-16 units on
  // Windows.
  std::size_t maxLength = 255;
};
// Asks the file system of the folder `dir` ("" is the current directory) for its rules: on POSIX
// pathconf(_PC_NAME_MAX), on Windows the volume's maximum component length. A folder that cannot
// be asked (it does not exist) gets the usual limit of 255.
FolderNameRules QueryFolderNameRules(const std::string& dir);
// True when a file named `name` could be created in a folder with `rules` as far as its name
// goes: it fits rules.maxLength and, on Windows, holds none of the characters, ends in neither of
// the characters and is none of the device names that Windows refuses or redirects.
bool NameFitsFolder(const std::string& name, const FolderNameRules& rules);
// NameFitsFolder with the rules of directory `dir`.
bool CanNameFileIn(const std::string& dir, const std::string& name);
// True when a file could be created at `path` as far as the path's text goes: its last part
// passes CanNameFileIn and, on Windows, no folder on the way holds a character Windows refuses
// (a folder named like a device, "aux", is an ordinary folder there). A drive ("C:"), a share
// ("\\server\share\") and the "\\?\" prefix are taken as they are. Says nothing about whether the
// folders exist.
bool CanNamePath(const std::string& path);
// True when something exists at `path` under another name of its own: the last part of `path`
// is only an alias (on Windows an 8.3 short name, "DATABA~1.DAT") of an entry whose long name
// differs, so that replacing `path` would replace that other file. Always false where a name
// has no aliases, and when nothing is at `path`.
bool IsAliasOfOtherEntry(const std::string& path);
// True when the system takes the file names `a` and `b` for the same name in one folder:
// byte for byte on POSIX, without regard to case on Windows ("Same.dat" and "SAME.DAT").
bool IsSameFileName(const std::string& a, const std::string& b);
// True when the file system could give a file named `longName` the alias `name`: on Windows
// `name` has the shape of an 8.3 short name with a '~' in its stem, begins as `longName` does
// and has its extension, and `longName` is no 8.3 name itself (such a name gets no alias).
// Always false where names have no aliases.
bool MayBeShortNameOf(const std::string& name, const std::string& longName);
// The folder text of a command as every later step uses it. On Windows a text that starts
// with a drive and no separator after it ("X:" or "X:pre-") means that drive's current
// directory: it comes back starting with that directory ("X:\work\" or "X:\work\pre-"), so that
// the names stored from it are plain and files are restored where the archive was read.
// Every other text, and every text elsewhere, comes back as it is.
std::string ResolveFolderText(const std::string& folder);
// True when the file at `path` is marked read-only, which on Windows keeps it from being
// replaced. Always false elsewhere, where replacing a file depends on its folder only.
bool IsReadOnlyFile(const std::string& path);

// True when `path` itself is a symlink that neither the running user nor root owns, which
// the program does not follow to read an archive. Always false on Windows.
bool IsLinkOfAnotherUser(const std::string& path);

// True when anything has an entry at `path`: a file, a directory, a symlink (even a
// dangling one) or a special file.
bool HasEntry(const std::string& path);

// `path` as an absolute path: as it stands when it is one, otherwise joined to the current
// directory (on Windows as the system completes it, a drive's own current directory for
// "X:name"); as it stands when the current directory cannot be had. Symlinks and ".." are
// left as they are.
std::string AbsolutePathOf(const std::string& path);
// Creates the folder `dir` (one level: the folder it is in must exist), on POSIX with access
// for its owner alone (0700); on Windows it gets the entries its parent gives new folders.
// False with the system's reason noted (LastFailureReason), also when anything is at `dir`.
bool CreatePrivateFolder(const std::string& dir);

// The names of the entries of folder `dir` ("" is the current directory), without "." and
// "..", in no particular order; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& dir);

// Where a folder is, and who besides the running user may change its entries.
struct FolderPlace {
  // The file system that holds it: its device number on POSIX, its volume's serial number on
  // Windows. Two folders with the same device die with the same disk.
  std::uint64_t device = 0;
  // True when a user other than the running one and root may create, rename or remove its
  // entries: another user owns it, or its group or others may write it and its sticky bit is
  // not set. Always false on Windows, whose access lists this does not read.
  bool othersMayReplaceEntries = false;
};
// Describes the existing folder `dir` ("" is the current directory; a symlink to a folder is
// followed). False when it is no folder or cannot be asked, with LastFailureReason() saying
// why.
bool QueryFolderPlace(const std::string& dir, FolderPlace& place);

// The exclusive hold of a lock file in a folder, for work that only one process may do there
// at a time. The file is created private to the running user without following a symlink,
// held while this lives (on Windows: open and shared with nobody) and removed when it goes.
class LockFileHold {
 public:
  // Names the lock file `name` in folder `dir`; takes nothing yet.
  LockFileHold(std::string dir, std::string name);
  ~LockFileHold();
  LockFileHold(const LockFileHold&) = delete;
  LockFileHold& operator=(const LockFileHold&) = delete;

  enum class Taken {
    kHeld,    // this process holds it now
    kBusy,    // another process held it for the whole wait, or a stop was asked for
    kFailed,  // it cannot be taken at all: failureDetail() names the lock file and the reason
  };
  // Takes the lock, trying again for up to `waitMilliseconds` while another process holds it,
  // and no longer once a stop has been asked for.
  Taken Take(int waitMilliseconds);
  // After kFailed: "<lock file>: <reason>".
  const std::string& failureDetail() const { return failureDetail_; }

 private:
  std::string path_;
  std::intptr_t lock_ = -1;
  bool held_ = false;
  std::string failureDetail_;
};

// A new file written beside `target` that takes its place only when Commit succeeds; until
// then the target is untouched, and on every other path the temporary file is removed and
// closed. The file (".vekcompress-<12 hex digits>.tmp", created exclusively in the target's
// directory, readable by its owner alone) stays open and locked until it has taken the
// target's place, which tells a later run's cleanup that it is not stale; where the file
// system has no locks it is written unlocked, and no cleanup removes anything there.
class PendingFile {
 public:
  enum class Mode {
    // The stored file gets the permission bits of a plain create (0666 less the umask), less
    // every group and other bit that a ShareNoMoreThan call or the regular file it replaces
    // lacks; its owner always keeps read and write. It belongs to the running user, and takes
    // the replaced file's group only when the running user is a member of that group, so
    // nothing written from another user's data is handed to a user who planted the file.
    kFresh,
    // The stored file gets the read, write and execute bits of the regular file it replaces
    // (never its set-user-id, set-group-id or sticky bit), and its owner and group where the
    // process may set them (as root). A file that replaces nothing, or replaces anything but a
    // regular file (a symlink), gets the bits of kFresh: never more open than a ShareNoMoreThan
    // call (the archive it comes from) allows.
    kKeepTargetMode,
  };
  PendingFile(std::string target, Mode mode);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The open stream for writing, or 0 when the file could not be created.
  FileHandle handle() const { return handle_; }
  const std::string& temporaryPath() const { return tempPath_; }
  const std::string& target() const { return target_; }
  // The stored file takes no group or other permission bit that `permissions` (POSIX mode
  // bits, as do_fpermissions gives them) lacks; for kKeepTargetMode only where it replaces no
  // regular file.
  void ShareNoMoreThan(std::uint32_t permissions) { shared_ &= permissions; }
  // What Commit may take the place of.
  enum class Replacing {
    kAnything,  // whatever is at the target (a symlink there is replaced, not followed)
    kNothing,   // nothing: the file is stored only where no entry is at the target
    kVersion,   // only the very entry of the version given to ReplaceOnly (as QueryEntryVersion
                // tells it, every field the same), and nothing else
  };
  // Limits what Commit may take the place of (kAnything until this is called). `version` is
  // the file's identity for kVersion.
  void ReplaceOnly(Replacing replacing, const FileVersion& version = FileVersion()) {
    replacing_ = replacing;
    replaceable_ = version;
  }
  // Has Commit call `check` on the finished file, before anything is synced or renamed; a
  // false result makes Commit fail without storing, after `check` has shown why.
  void CheckBeforeStoring(std::function<bool()> check) { check_ = std::move(check); }
  // Checks the file (CheckBeforeStoring), gives it its final permissions, syncs it, renames it
  // to the target while it is still open and locked, then syncs the directory and closes it.
  // For kFresh files the look at the target and the rename are made under the folder's lock
  // file, waited for no longer than kFolderLockWaitMilliseconds nor past a stop request.
  // False on any failure, with failureDetail() naming the file or folder and the reason; a
  // failure before the rename removes the temporary file and leaves the target as it was, one
  // after it (the directory's sync, the close) leaves stored() true. False too, showing
  // nothing, with keptTarget() when ReplaceOnly forbade what was at the target, and with
  // stopped() when a stop request came before the rename.
  bool Commit();
  // True when the last Commit kept what it found at the target (see ReplaceOnly).
  bool keptTarget() const { return keptTarget_; }
  // True when the last Commit stored nothing because a stop was asked for.
  bool stopped() const { return stopped_; }
  // True when the last Commit put the file in the target's place, even where it then returned
  // false (the folder could not be synced).
  bool stored() const { return stored_; }
  // After a Commit that returned false: "<path>: <reason>" about the step that failed (the
  // temporary file, the folder's lock file, the target, or the folder after the rename); empty
  // when the check, a stop or ReplaceOnly kept the file from its place.
  const std::string& failureDetail() const { return failureDetail_; }
  // After a Commit that returned false: true when the file was complete and synced but could
  // not take the target's place (the rename failed, for example onto a directory or, on
  // Windows, onto a file another program holds open); the target is then as it was.
  bool notPlaced() const { return notPlaced_; }
  // Removes and closes the temporary file now.
  void Discard();

 private:
  std::string target_;
  std::string tempPath_;
  Mode mode_;
  std::uint32_t shared_ = 0777;
  FileHandle handle_ = 0;
  Replacing replacing_ = Replacing::kAnything;
  FileVersion replaceable_;
  std::function<bool()> check_;
  bool keptTarget_ = false;
  bool notPlaced_ = false;
  bool stopped_ = false;
  bool stored_ = false;
  std::string failureDetail_;

  // Notes the system's reason for a failure at `path` before the rename, removes the temporary
  // file and returns false.
  bool FailBeforeStoring(const std::string& path);
  // After the rename: syncs the folder `dir` and closes the stored file; false, with
  // failureDetail_ set, when either fails.
  bool SyncFolderAndClose(const std::string& dir);
  // Under the folder's lock, just before the rename: false (keptTarget_ or stopped_ set) when
  // ReplaceOnly forbids replacing what is at the target now, or a stop has been asked for.
  bool MayRenameNow();
};

// The prefix of every temporary file the program creates; lets tests find leftovers.
inline constexpr const char* kTemporaryPrefix = ".vekcompress-";
// The name of the lock file a store holds in its folder, only while it stores.
inline constexpr const char* kFolderLockName = ".vekcompress.lock";
// How long a store waits for another run to let go of its folder's lock.
inline constexpr int kFolderLockWaitMilliseconds = 10000;
// The reason for a lock file that is there but cannot be opened: kLockFileUnopenable, the
// system's reason, then kLockFileRemoveHint.
inline constexpr const char* kLockFileUnopenable = "cannot open the lock file: ";
inline constexpr const char* kLockFileRemoveHint = "; remove it if no run is going on";
// True for exactly the names of the program's temporary files: kTemporaryPrefix, 12 hex digits
// in lower case, ".tmp". Any run's cleanup may remove a file of such a name, so no other file
// may ever have one.
bool IsTemporaryName(const std::string& name);

// Removes the temporary files in `dir` ("" is the current directory) that a killed run left
// behind. A running program holds a lock on each temporary file it writes, and only a file
// this call holds the exclusive lock of is removed, so no live run's file ever is; where locks
// do not work nothing is removed.
void RemoveStaleTemporaryFiles(const std::string& dir);

}  // namespace vek
