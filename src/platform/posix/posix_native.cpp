// SPDX-License-Identifier: MIT
// The stream backend on POSIX file descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/interrupts.h"
#include "platform/native/native_stream.h"

namespace vek::native {
namespace {

int OpenNoInterrupt(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Native Open(const std::string& path, bool forWriting) {
  int fd = OpenNoInterrupt(path.c_str(), forWriting ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY);
  if (fd < 0) return kNone;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kNone;
  }
  return fd;
}

namespace {

// A terminal, a disk or any other device: reading one may never end, or is not an archive.
bool IsDevice(const struct stat& st) {
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
}

// How long one look for a FIFO's or pipe's bytes waits before a stop request is looked at.
constexpr int kWaitSliceMilliseconds = 50;

// Waits until `fd`, a FIFO or pipe opened without blocking, has bytes to read or no writer
// any more. False, with errno EINTR, once a stop has been asked for: every wait ends at the
// first stop signal, whichever thread it reached.
bool WaitForBytes(int fd) {
  for (;;) {
    if (StopRequested()) {
      errno = EINTR;
      return false;
    }
    struct pollfd p {};
    p.fd = fd;
    p.events = POLLIN;
    const int r = ::poll(&p, 1, kWaitSliceMilliseconds);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace

Native OpenArchive(const std::string& path) {
  // Looked at before the open, because opening some devices waits (a serial line for its
  // carrier); looked at again after it, in case something else was put at the name meanwhile.
  // A FIFO is opened without blocking and then waited on for its writer's first bytes (or its
  // end), so that a stop request ends the wait; it stays non-blocking, and Read waits the same
  // way.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && IsDevice(st)) {
    errno = 0;
    return kNone;
  }
  int fd = OpenNoInterrupt(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return kNone;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || IsDevice(st)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = IsDevice(st) ? 0 : error;
    return kNone;
  }
  if (!S_ISFIFO(st.st_mode)) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  } else if (!WaitForBytes(fd)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return kNone;
  }
  return fd;
}

bool CanSeek(Native n) {
  struct stat st {};
  return ::fstat(static_cast<int>(n), &st) == 0 && S_ISREG(st.st_mode);
}

Native OpenRegular(const std::string& path, DataFileLookup& lookup) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOCTTY: a terminal must not
  // become the process's controlling terminal.
  int fd = OpenNoInterrupt(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    struct stat entry {};
    // Nothing at the name, or a path through a non-directory, is an absent file; a name that
    // has an entry but cannot be opened (a dangling or looping symlink, no permission) is not.
    const int error = errno;
    bool noEntry = (error == ENOENT || error == ENOTDIR) && ::lstat(path.c_str(), &entry) != 0;
    lookup = noEntry ? DataFileLookup::kAbsent : DataFileLookup::kUnusable;
    // A dangling symlink (ENOENT with an entry) and a socket (ENXIO) are no regular file; the
    // system's words for them would say the file is missing. errno 0 says "not a regular file".
    errno = !noEntry && (error == ENOENT || error == ENXIO) ? 0 : error;
    return kNone;
  }
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int error = stated ? 0 : errno;
    lookup = S_ISDIR(st.st_mode) ? DataFileLookup::kAbsent : DataFileLookup::kUnusable;
    ::close(fd);
    errno = error;
    return kNone;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  lookup = DataFileLookup::kOpened;
  return fd;
}

Native CreateExclusive(const std::string& path) {
  int fd = OpenNoInterrupt(path.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  return fd < 0 ? kNone : fd;
}

long Read(Native n, void* buffer, std::size_t bytes) {
  for (;;) {
    ssize_t r = ::read(static_cast<int>(n), buffer, bytes);
    if (r >= 0) return static_cast<long>(r);
    // An archive's FIFO or pipe, open without blocking, with no bytes yet.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitForBytes(static_cast<int>(n))) return -1;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

long Write(Native n, const void* buffer, std::size_t bytes) {
  for (;;) {
    ssize_t w = ::write(static_cast<int>(n), buffer, bytes);
    if (w > 0) return static_cast<long>(w);
    if (w == 0 || errno != EINTR) return -1;
  }
}

bool Close(Native n) {
  return ::close(static_cast<int>(n)) == 0;
}

std::int64_t Tell(Native n) {
  return static_cast<std::int64_t>(::lseek(static_cast<int>(n), 0, SEEK_CUR));
}

std::int64_t Size(Native n) {
  struct stat st {};
  return ::fstat(static_cast<int>(n), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool SeekTo(Native n, std::int64_t at) {
  return ::lseek(static_cast<int>(n), static_cast<off_t>(at), SEEK_SET) >= 0;
}

bool Truncate(Native n, std::int64_t length) {
  int fd = static_cast<int>(n);
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0 &&
         ::lseek(fd, static_cast<off_t>(length), SEEK_SET) >= 0;
}

std::uint32_t PermissionBits(Native n) {
  struct stat st {};
  if (::fstat(static_cast<int>(n), &st) != 0) return 0;
  return static_cast<std::uint32_t>(st.st_mode & 0777);
}

namespace {

FileVersion VersionOf(const struct stat& st) {
  FileVersion v;
  v.size = static_cast<std::int64_t>(st.st_size);
  v.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  v.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  v.device = static_cast<std::uint64_t>(st.st_dev);
  v.index = static_cast<std::uint64_t>(st.st_ino);
  return v;
}

}  // namespace

bool Version(Native n, FileVersion& version) {
  struct stat st {};
  if (::fstat(static_cast<int>(n), &st) != 0) return false;
  version = VersionOf(st);
  return true;
}

bool VersionAt(const std::string& path, FileVersion& version) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  version = VersionOf(st);
  return true;
}

bool EntryVersionAt(const std::string& path, FileVersion& version) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  version = VersionOf(st);
  return true;
}

bool Sync(Native n) {
  return ::fsync(static_cast<int>(n)) == 0;
}

void StartWriteback(Native n, std::uint64_t from, std::uint64_t length) {
#if defined(__linux__)
  ::sync_file_range(static_cast<int>(n), static_cast<off_t>(from), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)n, (void)from, (void)length;
#endif
}

int LastError() {
  return errno;
}

void ClearError() {
  errno = 0;
}

std::string ErrorText(int code) {
  if (code == 0) return "";
  char buffer[256] = {};
  // The GNU strerror_r may answer with a static text instead of filling the buffer; the XSI one
  // fills it and answers 0.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
#else
  const char* text = ::strerror_r(code, buffer, sizeof buffer) == 0 ? buffer : "";
#endif
  return text;
}

}  // namespace vek::native
