// SPDX-License-Identifier: MIT
// File-system queries, dates and safe replacement on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "platform/native/native_files.h"
#include "platform/native/system_calls.h"
#include "platform/posix/posix_errors.h"

namespace vek {

std::string native::LocalDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

bool QueryFileLength(const std::string& path, std::int64_t& length) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  length = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsExistingFolder(const std::string& dir) {
  struct stat st {};
  return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FolderNameRules QueryFolderNameRules(const std::string& dir) {
  FolderNameRules rules;
  long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (limit > 0) rules.maxLength = static_cast<std::size_t>(limit);
  return rules;
}

bool NameFitsFolder(const std::string& name, const FolderNameRules& rules) {
  return name.size() <= rules.maxLength;
}

bool CanNameFileIn(const std::string& dir, const std::string& name) {
  return NameFitsFolder(name, QueryFolderNameRules(dir));
}

bool CanNamePath(const std::string& path) {
  std::string name = FileNameOf(path);
  return !name.empty() && CanNameFileIn(DirectoryOf(path), name);
}

bool IsAliasOfOtherEntry(const std::string&) {
  return false;
}

bool IsSameFileName(const std::string& a, const std::string& b) {
  return a == b;
}

bool MayBeShortNameOf(const std::string&, const std::string&) {
  return false;
}

std::string ResolveFolderText(const std::string& folder) {
  return folder;
}

bool IsReadOnlyFile(const std::string&) {
  return false;
}

bool IsLinkOfAnotherUser(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() &&
         st.st_uid != 0;
}

bool HasEntry(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string AbsolutePathOf(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  std::string dir(4096, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr) return path;
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  std::string rest = path;
  while (rest.starts_with("./"))
    rest.erase(0, 2);
  return dir + (dir.ends_with("/") ? "" : "/") + rest;
}

namespace native {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the running user belongs to `group`: its effective group or a supplementary one.
// Root is no exception: it may set any group, but takes only its own.
bool IsMemberOfGroup(std::uint32_t group) {
  if (static_cast<std::uint32_t>(::getegid()) == group) return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (static_cast<std::uint32_t>(groups[static_cast<std::size_t>(i)]) == group) return true;
  }
  return false;
}

const char* DirOrDot(const std::string& dir) {
  return dir.empty() ? "." : dir.c_str();
}

}  // namespace

Native CreateTemporary(const std::string& path, bool& nameTaken) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  nameTaken = fd < 0 && errno == EEXIST;
  return fd < 0 ? kNone : fd;
}

LockResult TryLockExclusive(Native n) {
  int r;
  do {
    r = ::flock(static_cast<int>(n), LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return LockResult::kHeld;
  return errno == EWOULDBLOCK ? LockResult::kBusy : LockResult::kUnsupported;
}

Native OpenForRemoval(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kNone;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNone;
  }
  return fd;
}

bool IsOpenFileAt(Native n, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(static_cast<int>(n), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         SameFile(opened, named);
}

void RemoveOpenFile(Native, const std::string& path) {
  ::unlink(path.c_str());
}

RenameResult RenameOpenFile(Native, const std::string& from, const std::string& to, bool replace) {
  if (replace)
    return ::rename(from.c_str(), to.c_str()) == 0 ? RenameResult::kDone : RenameResult::kFailed;
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return RenameResult::kDone;
  }
  if (errno == EEXIST) return RenameResult::kTargetExists;
  // A kernel or file system without it: a new link never replaces either.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
    return RenameResult::kFailed;
  }
#endif
  if (::link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? RenameResult::kTargetExists : RenameResult::kFailed;
  }
  ::unlink(from.c_str());
  return RenameResult::kDone;
}

FolderLockResult TryLockFolder(const std::string& dir, Native& lock, bool& notRegular) {
  return TryLockFile(dir + kFolderLockName, lock, notRegular);
}

FolderLockResult TryLockFile(const std::string& path, Native& lock, bool& notRegular) {
  lock = kNone;
  notRegular = false;
  // O_NOFOLLOW: a symlink planted at the name leads nowhere; O_NONBLOCK: a FIFO there cannot
  // make the open wait. Only the owner may open the file, so only a user who may write the
  // folder (who could remove it anyway) can ever hold its lock.
  int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP) {
      notRegular = true;
      return FolderLockResult::kFailed;
    }
    // A lock file this user may not open (another user's, or what a killed run as root left)
    // cannot be told from one that a run holds: it fails at once, with the system's reason.
    return FolderLockResult::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    notRegular = true;
    ::close(fd);
    return FolderLockResult::kFailed;
  }
  const LockResult locked = System().lockFile(fd);
  if (locked != LockResult::kHeld) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return locked == LockResult::kBusy ? FolderLockResult::kBusy : FolderLockResult::kFailed;
  }
  // The run that held the lock may have removed the file before letting go: a lock of a file
  // that is no longer at the name locks nothing, so the next try takes the new one.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !SameFile(st, named)) {
    ::close(fd);
    return FolderLockResult::kBusy;
  }
  // A lock file that others may open is one they may lock: it goes, under its lock, and the
  // next try creates a private one.
  if ((st.st_mode & 077) != 0) {
    ::unlink(path.c_str());
    ::close(fd);
    return FolderLockResult::kBusy;
  }
  lock = fd;
  return FolderLockResult::kHeld;
}

void UnlockFolder(Native lock, const std::string& dir) {
  UnlockFile(lock, dir + kFolderLockName);
}

void UnlockFile(Native lock, const std::string& path) {
  if (IsOpenFileAt(lock, path)) ::unlink(path.c_str());
  ::close(static_cast<int>(lock));
}

SyncResult DirectorySyncResultFor(DirectorySyncStep step, int error) {
  // A directory this process may write into but not read cannot be opened to sync it. Any
  // other failure to open it (no descriptor or memory left, an I/O error) leaves the new
  // entry unsynced on a file system that could have synced it.
  if (step == DirectorySyncStep::kOpen) {
    return error == EACCES ? SyncResult::kUnsupported : SyncResult::kFailed;
  }
  // The errors of a file system, or a mount, that cannot sync a directory at all; any other
  // error (EIO, ENOSPC, EDQUOT ...) means the entries may be lost.
  constexpr int kNoDirectorySync[] = {EINVAL, ENOTSUP, EOPNOTSUPP, EROFS};
  return std::find(std::begin(kNoDirectorySync), std::end(kNoDirectorySync), error) !=
                 std::end(kNoDirectorySync)
             ? SyncResult::kUnsupported
             : SyncResult::kFailed;
}

SyncResult SyncDirectory(const std::string& dir) {
  int fd = ::open(DirOrDot(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DirectorySyncResultFor(DirectorySyncStep::kOpen, errno);
  SyncResult result = SyncResult::kDone;
  const int error = ::fsync(fd) != 0 ? errno : 0;
  if (error != 0) result = DirectorySyncResultFor(DirectorySyncStep::kSync, error);
  ::close(fd);
  // The reason of a failed sync stays the system's last error for the caller.
  if (error != 0) errno = error;
  return result;
}

Ownership OwnershipOf(const std::string& path) {
  struct stat st {};
  Ownership o;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return o;
  o.known = true;
  o.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  o.user = static_cast<std::uint32_t>(st.st_uid);
  o.group = static_cast<std::uint32_t>(st.st_gid);
  return o;
}

std::uint32_t PlainCreateMode() {
  // The umask can only be read by setting it; this runs on the main thread before any file of
  // the run is created, and puts the mask straight back.
  mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<std::uint32_t>(0666 & ~mask);
}

// Gives the file the group, where allowed. Where even that is refused, the file keeps the
// running user's group: there is nothing more to do, so the result is not needed.
static void TryGroup(int fd, gid_t group) {
  if (::fchown(fd, static_cast<uid_t>(-1), group) != 0) return;
}

bool SetOwnershipAndMode(Native n, const Ownership& owner, bool keepUser, std::uint32_t mode) {
  int fd = static_cast<int>(n);
  struct stat st {};
  if (owner.known && ::fstat(fd, &st) == 0) {
    if (keepUser) {
      if ((st.st_uid != owner.user || st.st_gid != owner.group) &&
          ::fchown(fd, owner.user, owner.group) != 0) {
        // Not allowed to give the file away: keep at least the group where we belong to it.
        TryGroup(fd, owner.group);
      }
    } else if (st.st_gid != owner.group && IsMemberOfGroup(owner.group)) {
      TryGroup(fd, owner.group);
    }
  }
  // After fchown, which may clear the set-id bits.
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool FolderPlaceOf(const std::string& dir, FolderPlace& place) {
  struct stat st {};
  if (::stat(DirOrDot(dir), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  place.device = static_cast<std::uint64_t>(st.st_dev);
  const bool othersOwn = st.st_uid != ::geteuid() && st.st_uid != 0;
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
  place.othersMayReplaceEntries = othersOwn || othersWrite;
  return true;
}

bool RemoveEntry(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool CreateFolder(const std::string& dir) {
  return ::mkdir(dir.c_str(), 0700) == 0;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(DirOrDot(dir));
  if (d == nullptr) return names;
  while (struct dirent* entry = ::readdir(d))
    names.emplace_back(entry->d_name);
  ::closedir(d);
  return names;
}

}  // namespace native
}  // namespace vek
