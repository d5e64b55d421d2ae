// File-system queries, dates and safe replacement on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "platform/native_stream.h"
#include "platform/temp_names.h"

namespace vek {

std::string LocalDateYmd() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Each field is an int of at most 11 characters, so three of them and the terminator (34) fit
  // whatever the clock says.
  char text[48];
  // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 give "20240305".
  std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

// Follows symlinks, so the length is that of the file a link leads to; `length` is left untouched
// on failure.
bool QueryFileLength(const std::string& path, std::int64_t& length) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  length = static_cast<std::int64_t>(st.st_size);
  return true;
}

// lstat judges a final symlink itself, so a link to a directory, named without a trailing slash,
// answers false.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanNameFileIn(const std::string& dir, const std::string& name) {
  long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (limit < 0) limit = 255;  // the folder may not exist yet; creating the file will tell
  return name.size() <= static_cast<std::size_t>(limit);
}

// A path that ends in a slash has no name left after its directory part and is refused.
bool CanNamePath(const std::string& path) {
  std::string dir = DirectoryOf(path);
  std::string name = path.substr(dir.size());
  return !name.empty() && CanNameFileIn(dir, name);
}

bool IsReadOnlyFile(const std::string&) {
  return false;
}

// The slash stays on the result, so that directory + name is a path again: "a/b.txt" gives "a/",
// while "b.txt" gives "", which the callers here open as ".".
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// A rename changes the directory, not the file, so it takes an fsync of the directory itself to
// put the new entry on storage.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // durability of the entry is best effort where the directory is closed to us
  ::fsync(fd);
  ::close(fd);
}

// An inode number is unique only within its device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// `dir` is empty or ends in a slash, since names are appended to it directly. A PendingFile holds
// a lock on its temporary file while it is open, so the non-blocking lock below fails for a file
// still being written.
void RemoveStaleTemporaryFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    std::string path = dir + name;
    // O_NOFOLLOW refuses a symlink at the name, and O_NONBLOCK keeps a FIFO from holding up the
    // scan until a writer comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // Only a regular file that no running program holds, and that still is the file of that
    // name, is removed.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        SameFile(opened, named)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

PendingFile::PendingFile(std::string target, Mode mode) : target_(std::move(target)), mode_(mode) {
  std::string dir = DirectoryOf(target_);
  for (int attempt = 0; attempt < 64 && handle_ == 0; ++attempt) {
    std::string candidate = dir + NewTemporaryName();
    handle_ = do_fcreate_exclusive(candidate);
    if (handle_ == 0) {
      // Only a name already taken is worth another try; this relies on errno still being the one
      // from the failed create.
      if (errno != EEXIST) break;
      continue;
    }
    // Lock it, then make sure a cleaner of stale files did not take it in between.
    int fd = static_cast<int>(StreamNative(handle_));
    struct stat opened {};
    struct stat named {};
    // A cleaner may lock the new file first and unlink it. This lock then waits for it, and the
    // name afterwards leads to nothing or to another file, so a new name is tried.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
        ::lstat(candidate.c_str(), &named) == 0 && SameFile(opened, named)) {
      tempPath_ = candidate;
      StartWritebackAsWritten(handle_);
    } else {
      if (::lstat(candidate.c_str(), &named) == 0 && SameFile(opened, named)) {
        ::unlink(candidate.c_str());
      }
      do_fclose(handle_);
      handle_ = 0;
    }
  }
}

PendingFile::~PendingFile() {
  Discard();
}

// Can be called repeatedly: the handle and the path are cleared as they are released, so the
// destructor does nothing more after a failed Commit.
void PendingFile::Discard() {
  if (handle_ != 0) {
    do_fclose(handle_);
    handle_ = 0;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool PendingFile::Commit() {
  if (handle_ == 0) return false;
  if (mode_ == Mode::kKeepTargetMode) {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // Set before the rename, so that the target never appears with the temporary file's mode.
      // 07777 keeps the set-id and sticky bits too.
      if (::chmod(tempPath_.c_str(), st.st_mode & 07777) != 0) {
        Discard();
        return false;
      }
    }
  }
  // The content must reach storage before the rename, or a crash could leave the target's name on
  // an incomplete file. The handle is given up even when the close fails.
  bool synced = do_fsync(handle_);
  bool closed = do_fclose(handle_) == 0;
  handle_ = 0;
  if (!synced || !closed || ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  // The temporary name no longer exists; forgetting it keeps Discard from unlinking whatever may
  // take that name later.
  tempPath_.clear();
  SyncDirectory(DirectoryOf(target_));
  return true;
}

}  // namespace vek
