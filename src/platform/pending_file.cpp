// SPDX-License-Identifier: MIT
// PendingFile and the cleanup of stale temporary files: the rules for both systems, over the
// backend's narrow file calls (native_files.h).
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/native/native_files.h"
#include "platform/native/system_calls.h"
#include "platform/native/temp_names.h"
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

// Holds a folder's lock (native::LockFolder) while it lives.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir) : lock_(native::LockFolder(dir)) {}
  ~FolderLock() {
    if (lock_ != native::kNone) native::Close(lock_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  native::Native lock_;
};

bool PendingFile::Commit() {
  keptTarget_ = false;
  if (handle_ == 0) return false;
  if (check_ && !VEK_TRACED("read back", check_())) {
    Discard();
    return false;
  }
  const native::Native n = StreamNative(handle_);
  const native::Ownership replaced = native::System().ownershipOf(target_);
  const std::uint32_t plain = native::PlainCreateMode();
  std::uint32_t mode;
  if (mode_ == Mode::kKeepTargetMode) {
    // A replaced file's set-user-id, set-group-id and sticky bits never pass to new content.
    mode = replaced.known ? replaced.mode & 0777 : plain;
  } else {
    std::uint32_t shared = plain & shared_ & 077;
    if (replaced.known) shared &= replaced.mode;
    mode = 0600 | shared;
  }
  // The final permissions go on before the data is synced, so that the sync covers them too.
  if (!native::SetOwnershipAndMode(n, replaced, mode_ == Mode::kKeepTargetMode, mode)) {
    NoteSystemFailure();
    Discard();
    return false;
  }
  if (!VEK_TRACED("sync", do_fsync(handle_))) {
    Discard();
    return false;
  }
  native::RenameResult renamed = native::RenameResult::kFailed;
  {
    // Another run's store can come neither between the look at the target and the rename,
    // nor between two runs' renames. Where the folder cannot be locked, the rename that never
    // replaces still keeps what another run stored.
    std::optional<FolderLock> lock;
    if (mode_ == Mode::kFresh) lock.emplace(DirectoryOf(target_));
    if (replacing_ == Replacing::kVersion) {
      FileVersion there;
      if (!QueryFileVersion(target_, there) || !there.SameFile(replaceable_)) {
        keptTarget_ = true;
        Discard();
        return false;
      }
    }
    // Renamed while still open and locked: no other run can take the file for a stale one.
    if (native::IsOpenFileAt(n, tempPath_)) {
      renamed = VEK_TRACED("rename", native::RenameOpenFile(n, tempPath_, target_,
                                                            replacing_ != Replacing::kNothing));
    }
  }
  if (renamed != native::RenameResult::kDone) {
    if (renamed == native::RenameResult::kTargetExists) {
      keptTarget_ = true;
    } else {
      NoteSystemFailure();
    }
    Discard();
    notPlaced_ = true;
    return false;
  }
  tempPath_.clear();
  // False only when the folder could not be synced on a file system that can sync folders.
  const bool synced =
      VEK_TRACED("sync folder", native::System().syncDirectory(DirectoryOf(target_))) !=
      native::SyncResult::kFailed;
  const bool closed = do_fclose(handle_) == 0;
  handle_ = 0;
  return synced && closed;
}

}  // namespace vek
