// File-system queries, dates and safe replacement on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/files.h"

namespace vek {

std::string LocalDateYmd() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool QueryFileLength(const std::string& path, std::int64_t& length) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return false;
  length = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NameFitsDirectory(const std::string& dir, const std::string& name) {
  long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (limit < 0)
    limit = 255;  // the folder may not exist yet; creating the file will tell
  return name.size() <= static_cast<std::size_t>(limit);
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

std::string RandomHex12() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          static_cast<std::uint64_t>(::getpid())};
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t v = rng();
  std::string out(12, '0');
  for (char& c : out) {
    c = kDigits[v & 0xF];
    v >>= 4;
  }
  return out;
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;  // durability of the entry is best effort where the directory is closed to us
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

PendingFile::PendingFile(std::string target, Mode mode) : target_(std::move(target)), mode_(mode) {
  std::string dir = DirectoryOf(target_);
  for (int attempt = 0; attempt < 64 && handle_ == 0; ++attempt) {
    std::string candidate = dir + kTemporaryPrefix + RandomHex12() + ".tmp";
    handle_ = do_fcreate_exclusive(candidate);
    if (handle_ != 0) {
      tempPath_ = candidate;
    } else if (errno != EEXIST) {
      break;
    }
  }
}

PendingFile::~PendingFile() {
  Discard();
}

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
  if (handle_ == 0)
    return false;
  if (mode_ == Mode::kKeepTargetMode) {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::chmod(tempPath_.c_str(), st.st_mode & 07777) != 0) {
        Discard();
        return false;
      }
    }
  }
  bool synced = do_fsync(handle_);
  bool closed = do_fclose(handle_) == 0;
  handle_ = 0;
  if (!synced || !closed || ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  tempPath_.clear();
  SyncDirectory(DirectoryOf(target_));
  return true;
}

}  // namespace vek
