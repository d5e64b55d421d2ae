// File streams on POSIX file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/posix_internal.h"
#include "platform/streams.h"

namespace vek {
namespace {

// Both flags stay set once raised; of the calls here only do_ftruncate clears them.
struct Stream {
  int fd = -1;
  bool eof = false;
  bool error = false;
};

// `nth` is compared with the running count of calls of that kind, starting at 1.
struct Fault {
  std::int64_t nth = 0;  // 0: none
  StreamFault kind = StreamFault::kFail;
};

// The stream table and the test seam: the platform's only mutable global state.
struct StreamTable {
  // Guards the table, the faults and the counts. The fields of a Stream are used after the lock is
  // released, so two threads must not work on one stream at once.
  std::mutex mutex;
  std::unordered_map<FileHandle, Stream> streams;
  FileHandle next = 1;
  Fault openFault;
  Fault readFault;
  Fault writeFault;
  StreamCallCounts counts;
};

StreamTable& Table() {
  static StreamTable table;
  return table;
}

// Takes over the descriptor: from here on do_fclose closes it.
FileHandle Register(int fd) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Skip 0 and any handle still in use after the counter wraps.
  while (t.next == 0 || t.next < 0 || t.streams.count(t.next) != 0) {
    t.next = t.next <= 0 ? 1 : t.next + 1;
  }
  FileHandle handle = t.next++;
  t.streams[handle].fd = fd;
  return handle;
}

// The lock covers the search only, so no other thread may close the handle while the returned
// pointer is in use.
Stream* Find(FileHandle handle) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.streams.find(handle);
  // unordered_map nodes are stable, so the pointer stays valid until the stream is closed.
  return it == t.streams.end() ? nullptr : &it->second;
}

enum class Call { kOpen, kRead, kWrite };

// Counts one call and says which fault, if any, it must suffer.
const Fault* NextCall(Call call) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::int64_t n = 0;
  const Fault* f = nullptr;
  switch (call) {
    case Call::kOpen:
      n = ++t.counts.opens, f = &t.openFault;
      break;
    case Call::kRead:
      n = ++t.counts.reads, f = &t.readFault;
      break;
    case Call::kWrite:
      n = ++t.counts.writes, f = &t.writeFault;
      break;
  }
  // Equality makes a fault strike once: with nth 3, calls 1 and 2 pass, the third suffers it and
  // the fourth passes again.
  return f->nth != 0 && f->nth == n ? f : nullptr;
}

// Applies an injected open fault; true when the open must fail.
bool OpenFails() {
  const Fault* f = NextCall(Call::kOpen);
  if (f == nullptr)
    return false;
  if (f->kind == StreamFault::kThrow)
    throw std::runtime_error("injected open failure");
  // No system call was made, so errno is set by hand for callers that read it. PendingFile's
  // constructor stops trying on this value, since it is not EEXIST.
  errno = EACCES;
  return true;
}

// Reads until `bytes` are in or the file ends or fails.
std::size_t ReadFully(Stream& s, unsigned char* out, std::size_t bytes) {
  std::size_t done = 0;
  while (done < bytes) {
    // A pipe may give fewer bytes than asked, so a short read is continued and only a result of 0
    // means the end.
    ssize_t r = ::read(s.fd, out + done, bytes - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r == 0) {
      s.eof = true;
      break;
    } else if (errno != EINTR) {
      s.error = true;
      break;
    }
  }
  return done;
}

// Writes until all `bytes` are out or a write fails.
std::size_t WriteFully(Stream& s, const unsigned char* in, std::size_t bytes) {
  std::size_t done = 0;
  while (done < bytes) {
    ssize_t w = ::write(s.fd, in + done, bytes - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that takes nothing also counts as an error, or the loop would never end.
      s.error = true;
      break;
    }
  }
  return done;
}

// `mode` matters only when the call creates a file, and the process's umask is taken off it.
int OpenNoInterrupt(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Accepts exactly "rb" and "wb". Any other mode returns 0 before the call is counted, so it does
// not shift an injected fault.
FileHandle do_fopen(const std::string& name, const std::string& mode) {
  int flags;
  if (mode == "rb") {
    flags = O_RDONLY;
  } else if (mode == "wb") {
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  } else {
    return 0;
  }
  if (OpenFails())
    return 0;
  int fd = OpenNoInterrupt(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0)
    return 0;
  struct stat st {};
  // Opening a directory for reading succeeds and only reading it fails, so it is turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  return Register(fd);
}

// O_EXCL fails with EEXIST when anything has the name, even a dangling symlink, so an existing
// file is never overwritten.
FileHandle do_fcreate_exclusive(const std::string& path) {
  if (OpenFails())
    return 0;
  int fd = OpenNoInterrupt(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? 0 : Register(fd);
}

// Returns whole items, not bytes: with size 4 and count 10, a file with 38 bytes left gives 9 and
// sets eof, and the last 2 bytes are in the buffer and consumed all the same.
std::int32_t do_fread(void* buffer, std::int32_t size, std::int32_t count, FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0)
    return 0;
  // Widened before multiplying, as the product of two 32-bit values can exceed 32 bits.
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done;
  if (const Fault* f = NextCall(Call::kRead)) {
    if (f->kind == StreamFault::kThrow)
      throw std::runtime_error("injected read failure");
    // A short fault really reads half, so 100 bytes asked moves the file position by 50; a plain
    // failure moves nothing. Either way the stream is marked as failed.
    done = f->kind == StreamFault::kShort ? ReadFully(*s, out, bytes / 2) : 0;
    s->error = true;
  } else {
    done = ReadFully(*s, out, bytes);
  }
  return static_cast<std::int32_t>(done / static_cast<std::size_t>(size));
}

std::int32_t do_fwrite(const void* buffer, std::int32_t size, std::int32_t count,
                       FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0)
    return 0;
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done;
  if (const Fault* f = NextCall(Call::kWrite)) {
    if (f->kind == StreamFault::kThrow)
      throw std::runtime_error("injected write failure");
    // The half of a short fault really lands in the file, as on a disk that fills up midway.
    done = f->kind == StreamFault::kShort ? WriteFully(*s, in, bytes / 2) : 0;
    s->error = true;
  } else {
    done = WriteFully(*s, in, bytes);
  }
  return static_cast<std::int32_t>(done / static_cast<std::size_t>(size));
}

// The end is known only once a read runs into it: reading exactly 10 bytes of a 10-byte file
// leaves this 0, and the next read makes it 1.
std::int32_t do_feof(FileHandle handle) {
  Stream* s = Find(handle);
  return s != nullptr && s->eof ? 1 : 0;
}

// The entry goes first, under the lock, so a second close of the handle gets -1 and cannot close a
// descriptor reused since. The close itself may be slow and runs outside the lock.
std::int32_t do_fclose(FileHandle handle) {
  StreamTable& t = Table();
  int fd;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.streams.find(handle);
    if (it == t.streams.end())
      return -1;
    fd = it->second.fd;
    t.streams.erase(it);
  }
  return ::close(fd) == 0 ? 0 : -1;
}

int StreamDescriptor(FileHandle handle) {
  Stream* s = Find(handle);
  return s == nullptr ? -1 : s->fd;
}

// Nothing is buffered here, so the descriptor's offset is the stream's position. A pipe has none
// and gives -1.
std::int64_t do_ftell(FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr)
    return -1;
  return static_cast<std::int64_t>(::lseek(s->fd, 0, SEEK_CUR));
}

bool do_ftruncate(FileHandle handle, std::int64_t length) {
  Stream* s = Find(handle);
  if (s == nullptr || length < 0)
    return false;
  if (::ftruncate(s->fd, static_cast<off_t>(length)) != 0)
    return false;
  // ftruncate leaves the offset alone. After cutting 100 written bytes to 40, the next write would
  // otherwise land at 100 and leave a gap of zeros.
  if (::lseek(s->fd, static_cast<off_t>(length), SEEK_SET) < 0)
    return false;
  s->eof = false;
  s->error = false;
  return true;
}

bool do_fsync(FileHandle handle) {
  Stream* s = Find(handle);
  return s != nullptr && ::fsync(s->fd) == 0;
}

// `nth` counts from the last ClearStreamFaults, not from this call: after 5 opens, nth 6 hits the
// next one.
void InjectOpenFault(std::int64_t nth, StreamFault fault) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.openFault = Fault{nth, fault};
}

void InjectReadFault(std::int64_t nth, StreamFault fault) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.readFault = Fault{nth, fault};
}

void InjectWriteFault(std::int64_t nth, StreamFault fault) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.writeFault = Fault{nth, fault};
}

// The counts restart as well, so that the next injected `nth` counts from 1.
void ClearStreamFaults() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.openFault = Fault{};
  t.readFault = Fault{};
  t.writeFault = Fault{};
  t.counts = StreamCallCounts{};
}

StreamCallCounts GetStreamCallCounts() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.counts;
}

// Entries leave the table only through do_fclose, so a count that stays above zero shows streams
// not yet closed.
int OpenStreamCount() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return static_cast<int>(t.streams.size());
}

}  // namespace vek
