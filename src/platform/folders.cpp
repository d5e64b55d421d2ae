// SPDX-License-Identifier: MIT
// The date, folder listings and places, lock files and the system's log, through the system's
// backend.
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/native/native_files.h"
#include "platform/native/system_calls.h"
#include "platform/notice.h"
#include "platform/system_log.h"

namespace vek {

std::string LocalDateYmd() {
  return native::System().localDate();
}

std::vector<std::string> ListFolder(const std::string& dir) {
  std::vector<std::string> names;
  for (std::string& name : native::ListDirectory(dir)) {
    // The backend's list may hold the folder's own "." and its parent "..", which a caller walking
    // the entries must not get.
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

bool CreatePrivateFolder(const std::string& dir) {
  if (native::System().createFolder(dir)) return true;
  // Noted straight after the failed call, before another system call can replace the reason.
  NoteSystemFailure();
  return false;
}

bool QueryFolderPlace(const std::string& dir, FolderPlace& place) {
  // Clears what the caller's `place` held before, so no field of an earlier query is carried over.
  place = FolderPlace{};
  if (native::System().folderPlace(dir, place)) return true;
  NoteSystemFailure();
  return false;
}

void ReportFailedNight(const std::string& folder, int status, const std::string& reasons) {
  native::System().reportToSystemLog("vekcompress-nightly: the night of " + folder +
                                     " failed with exit status " + std::to_string(status) + "\n" +
                                     reasons);
}

// Joins the two texts as they stand, so `dir` must be empty or end in a separator: "a/" and "x"
// give "a/x", but "a" and "x" give "ax".
LockFileHold::LockFileHold(std::string dir, std::string name)
    : path_(std::move(dir) + std::move(name)) {}

LockFileHold::~LockFileHold() {
  // After a busy or failed Take `held_` is still false, so another process's lock is left alone.
  if (held_) native::UnlockFile(lock_, path_);
}

LockFileHold::Taken LockFileHold::Take(int waitMilliseconds) {
  using Clock = std::chrono::steady_clock;
  // One deadline for all tries, on a clock that setting the system's time does not move.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    bool notRegular = false;
    const native::FolderLockResult r = native::TryLockFile(path_, lock_, notRegular);
    if (r == native::FolderLockResult::kHeld) {
      held_ = true;
      return Taken::kHeld;
    }
    if (r == native::FolderLockResult::kFailed) {
      // A file of the wrong kind is no system error, so there is no system reason to note.
      if (!notRegular) NoteSystemFailure();
      failureDetail_ = PathDetail(path_, notRegular ? "not a regular file" : LastFailureReason());
      return Taken::kFailed;
    }
    // Tested only after a try, so a wait of 0 still tries once; a wait of 120 tries at about 0,
    // 50, 100 and 150 ms, then gives up.
    if (StopRequested() || Clock::now() >= until) return Taken::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vek
