// SPDX-License-Identifier: MIT
// PendingFile and the cleanup of stale temporary files: the rules for both systems, over the
// backend's narrow file calls (native_files.h).
#include <chrono>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/native/native_files.h"
#include "platform/native/system_calls.h"
#include "platform/native/temp_names.h"
#include "platform/notice.h"
#include "platform/trace.h"

namespace vek {
namespace {

constexpr int kNameAttempts = 64;

// Removes the temporary file `path`, open as `handle`, if the name still is that file, then
// closes it.
void RemoveAndClose(FileHandle handle, const std::string& path) {
  native::Native n = StreamNative(handle);
  if (!path.empty() && native::IsOpenFileAt(n, path)) native::RemoveOpenFile(n, path);
  do_fclose(handle);
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::string& dir) {
  for (const std::string& name : native::ListDirectory(dir)) {
    if (!IsTemporaryName(name)) continue;
    const std::string path = dir + name;
    native::Native n = native::OpenForRemoval(path);
    if (n == native::kNone) continue;
    // A live run holds its file's lock; where no lock can be taken, nothing is known to be
    // stale.
    if (native::System().tryLockExclusive(n) == native::LockResult::kHeld &&
        native::IsOpenFileAt(n, path)) {
      native::RemoveOpenFile(n, path);
    }
    native::Close(n);
  }
}

PendingFile::PendingFile(std::string target, Mode mode) : target_(std::move(target)), mode_(mode) {
  const std::string dir = DirectoryOf(target_);
  for (int attempt = 0; attempt < kNameAttempts && handle_ == 0; ++attempt) {
    const std::string candidate = dir + NewTemporaryName();
    bool nameTaken = false;
    FileHandle h = OpenTemporaryStream(candidate, nameTaken);
    if (h == 0) {
      if (nameTaken) continue;
      break;
    }
    // A cleaner of stale files may have locked the new file before us and removed it: only a
    // file that is ours alone, and still at its name, is used. Without any locks there is no
    // cleaner that removes anything, so the file is used unlocked.
    native::Native n = StreamNative(h);
    if (native::System().tryLockExclusive(n) != native::LockResult::kBusy &&
        native::IsOpenFileAt(n, candidate)) {
      handle_ = h;
      tempPath_ = candidate;
      StartWritebackAsWritten(handle_);
    } else {
      RemoveAndClose(h, candidate);
    }
  }
}

PendingFile::~PendingFile() {
  Discard();
}

void PendingFile::Discard() {
  if (handle_ != 0) RemoveAndClose(handle_, tempPath_);
  handle_ = 0;
  tempPath_.clear();
}

// Holds a folder's lock (native::TryLockFolder) while it lives, once Take has taken it.
class FolderLock {
 public:
  explicit FolderLock(std::string dir) : dir_(std::move(dir)) {}
  ~FolderLock() {
    if (held_ && lock_ != native::kNone) native::UnlockFolder(lock_, dir_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  enum class Taken { kHeld, kFailed, kStopped };
  // Takes the lock, waiting up to kFolderLockWaitMilliseconds for another run to let go of it,
  // and no longer once a stop has been asked for. On kFailed `detail` names the lock file and
  // says why.
  Taken Take(std::string& detail) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until =
        Clock::now() + std::chrono::milliseconds(kFolderLockWaitMilliseconds);
    const std::string path = dir_ + kFolderLockName;
    for (;;) {
      bool notRegular = false;
      const native::FolderLockResult r = native::TryLockFolder(dir_, lock_, notRegular);
      if (r == native::FolderLockResult::kHeld) {
        held_ = true;
        return Taken::kHeld;
      }
      if (r == native::FolderLockResult::kFailed) {
        NoteSystemFailure();
        std::string reason = notRegular ? "not a regular file" : LastFailureReason();
        // A lock file that is there but cannot be opened is what a killed run of another user
        // leaves: say what to do about it.
        if (!notRegular && HasEntry(path) && !IsDirectory(path))
          reason.insert(0, kLockFileUnopenable).append(kLockFileRemoveHint);
        detail = PathDetail(path, reason);
        return Taken::kFailed;
      }
      if (StopSignal() != 0) return Taken::kStopped;
      if (Clock::now() >= until) {
        detail = PathDetail(path, "held by another run for " +
                                      std::to_string(kFolderLockWaitMilliseconds / 1000) + " s");
        return Taken::kFailed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string dir_;
  native::Native lock_ = native::kNone;
  bool held_ = false;
};

bool PendingFile::Commit() {
  keptTarget_ = false;
  stopped_ = false;
  stored_ = false;
  failureDetail_.clear();
  if (handle_ == 0) return false;
  if (check_ && !VEK_TRACED("read back", check_())) {
    Discard();
    return false;
  }
  const native::Native n = StreamNative(handle_);
  const native::Ownership replaced = native::System().ownershipOf(target_);
  const std::uint32_t plain = native::PlainCreateMode();
  std::uint32_t mode;
  if (mode_ == Mode::kKeepTargetMode && replaced.known) {
    // A replaced file's set-user-id, set-group-id and sticky bits never pass to new content.
    mode = replaced.mode & 0777;
  } else {
    std::uint32_t shared = plain & shared_ & 077;
    if (replaced.known) shared &= replaced.mode;
    mode = 0600 | shared;
  }
  // The final permissions go on before the data is synced, so that the sync covers them too.
  if (!native::SetOwnershipAndMode(n, replaced, mode_ == Mode::kKeepTargetMode, mode)) {
    return FailBeforeStoring(tempPath_);
  }
  if (!VEK_TRACED("sync", do_fsync(handle_))) return FailBeforeStoring(tempPath_);
  const std::string dir = DirectoryOf(target_);
  native::RenameResult renamed = native::RenameResult::kFailed;
  bool ours = false;  // the file written is still at its temporary name
  {
    // Another run's store can come neither between the look at the target and the rename,
    // nor between two runs' renames. A lock that cannot be taken stores nothing.
    FolderLock lock(dir);
    if (mode_ == Mode::kFresh) {
      std::string detail;
      const FolderLock::Taken taken = lock.Take(detail);
      if (taken != FolderLock::Taken::kHeld) {
        stopped_ = taken == FolderLock::Taken::kStopped;
        failureDetail_ = detail;
        Discard();
        return false;
      }
    }
    if (!MayRenameNow()) {
      Discard();
      return false;
    }
    // Renamed while still open and locked: no other run can take the file for a stale one.
    ours = native::IsOpenFileAt(n, tempPath_);
    if (ours) {
      renamed = VEK_TRACED("rename", native::RenameOpenFile(n, tempPath_, target_,
                                                            replacing_ != Replacing::kNothing));
    }
  }
  if (renamed != native::RenameResult::kDone) {
    if (renamed == native::RenameResult::kTargetExists) {
      keptTarget_ = true;
    } else if (!ours) {
      failureDetail_ = PathDetail(tempPath_, "another file took its name before it was stored");
    } else {
      NoteSystemFailure();
      failureDetail_ = PathDetail(target_, LastFailureReason());
    }
    Discard();
    notPlaced_ = true;
    return false;
  }
  stored_ = true;
  tempPath_.clear();
  return SyncFolderAndClose(dir);
}

bool PendingFile::SyncFolderAndClose(const std::string& dir) {
  // False only when the folder could not be synced on a file system that can sync folders.
  const bool synced =
      VEK_TRACED("sync folder", native::System().syncDirectory(dir)) != native::SyncResult::kFailed;
  if (!synced) {
    NoteSystemFailure();
    failureDetail_ = PathDetail(dir.empty() ? "." : dir,
                                "the folder could not be synced: " + LastFailureReason());
  }
  const bool closed = do_fclose(handle_) == 0;
  if (!closed && synced) failureDetail_ = PathDetail(target_, LastFailureReason());
  handle_ = 0;
  return synced && closed;
}

bool PendingFile::MayRenameNow() {
  if (replacing_ == Replacing::kVersion) {
    // The very version that was found unsound: an archive put in its place, or the same file
    // rewritten meanwhile (copied back over it, restored in place), is kept.
    FileVersion there;
    if (!QueryEntryVersion(target_, there) || !(there == replaceable_)) {
      keptTarget_ = true;
      return false;
    }
  }
  // The last moment a stop request keeps the file from its place; after the rename the file
  // is stored, whatever comes.
  if (StopRequested()) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool PendingFile::FailBeforeStoring(const std::string& path) {
  NoteSystemFailure();
  failureDetail_ = PathDetail(path, LastFailureReason());
  Discard();
  return false;
}

}  // namespace vek
