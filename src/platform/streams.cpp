// File streams: the handle table, the test seam and stdio's semantics, over the calls of
// the system's backend (posix/posix_native.cpp or windows/windows_native.cpp).
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/native_files.h"
#include "platform/native_stream.h"
#include "platform/streams.h"

namespace vek {
namespace {

struct Stream {
  native::Native fd = native::kNone;
  bool eof = false;
  bool error = false;
  bool writeback = false;       // start writeback of every kWritebackChunk written
  std::uint64_t written = 0;    // bytes written so far
  std::uint64_t flushedTo = 0;  // writeback started up to here
};

constexpr std::uint64_t kWritebackChunk = 1u << 20;

// The system's error code of the last failure met on this thread (0: none yet).
thread_local int lastFailure = 0;

// Notes the system's last error as the reason of the failure just met.
void NoteFailure() {
  lastFailure = native::LastError();
}

// Starts (does not wait for) writing the newly written range to storage.
void StartWriteback(Stream& s) {
  if (s.written - s.flushedTo >= kWritebackChunk) {
    native::StartWriteback(s.fd, s.flushedTo, s.written - s.flushedTo);
    s.flushedTo = s.written;
  }
}

struct Fault {
  std::int64_t nth = 0;  // 0: none
  StreamFault kind = StreamFault::kFail;
};

// The stream table and the test seam: the platform's only mutable global state.
struct StreamTable {
  std::mutex mutex;
  std::unordered_map<FileHandle, Stream> streams;
  FileHandle next = 1;
  Fault openFault;
  Fault readFault;
  Fault writeFault;
  std::int64_t syncFaultAt = 0;  // 0: none
  SyncFault syncFault = SyncFault::kIoError;
  std::int64_t lockFaultFrom = 0;  // 0: none
  LockFault lockFault = LockFault::kBusy;
  std::int64_t truncateFaultAt = 0;  // 0: none
  std::function<void()> commitHook;
  std::function<void(const std::string&)> createHook;
  std::function<void(std::int64_t)> readHook;
  StreamCallCounts counts;
};

StreamTable& Table() {
  static StreamTable table;
  return table;
}

FileHandle Register(native::Native fd) {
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

Stream* Find(FileHandle handle) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.streams.find(handle);
  // unordered_map nodes are stable, so the pointer stays valid until the stream is closed.
  return it == t.streams.end() ? nullptr : &it->second;
}

enum class Call { kOpen, kRead, kWrite };

// Counts one call and says which fault, if any, it must suffer.
// Calls the test's read hook, if one is set, with the number the coming read call will get.
void RunReadHook() {
  std::function<void(std::int64_t)> hook;
  std::int64_t n = 0;
  {
    StreamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.readHook) return;
    hook = t.readHook;
    n = t.counts.reads + 1;
  }
  hook(n);
}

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
  return f->nth != 0 && f->nth == n ? f : nullptr;
}

// Applies an injected open fault; true when the open must fail.
bool OpenFails() {
  const Fault* f = NextCall(Call::kOpen);
  if (f == nullptr) return false;
  if (f->kind == StreamFault::kThrow) throw std::runtime_error("injected open failure");
  native::SetAccessDenied();
  NoteFailure();
  return true;
}

// Counts one sync and says whether it must suffer the injected fault.
const SyncFault* NextSync() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  ++t.counts.syncs;
  return t.syncFaultAt != 0 && t.syncFaultAt == t.counts.syncs ? &t.syncFault : nullptr;
}

// Reads until `bytes` are in or the file ends or fails.
std::size_t ReadFully(Stream& s, unsigned char* out, std::size_t bytes) {
  std::size_t done = 0;
  while (done < bytes) {
    long r = native::Read(s.fd, out + done, bytes - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else {
      if (r != 0) NoteFailure();
      (r == 0 ? s.eof : s.error) = true;
      break;
    }
  }
  return done;
}

// Writes until all `bytes` are out or a write fails.
std::size_t WriteFully(Stream& s, const unsigned char* in, std::size_t bytes) {
  std::size_t done = native::WriteAll(s.fd, in, bytes);
  if (done < bytes) {
    NoteFailure();
    s.error = true;
  }
  return done;
}

}  // namespace

std::size_t native::WriteAll(native::Native n, const void* buffer, std::size_t bytes) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < bytes) {
    long w = native::Write(n, in + done, bytes - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

FileHandle do_fopen(const std::string& name, const std::string& mode) {
  if (mode != "rb" && mode != "wb") return 0;
  if (OpenFails()) return 0;
  native::Native fd = native::Open(name, mode == "wb");
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  return Register(fd);
}

FileHandle do_fopen_regular(const std::string& name, DataFileLookup& lookup) {
  if (OpenFails()) {
    lookup = DataFileLookup::kUnusable;
    return 0;
  }
  native::Native fd = native::OpenRegular(name, lookup);
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  return Register(fd);
}

FileHandle OpenTemporaryStream(const std::string& path, bool& nameTaken) {
  nameTaken = false;
  if (OpenFails()) return 0;
  native::Native fd = native::CreateTemporary(path, nameTaken);
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  std::function<void(const std::string&)> hook;
  {
    StreamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    hook = std::move(t.createHook);
    t.createHook = nullptr;
  }
  if (hook) hook(path);
  return Register(fd);
}

FileHandle do_fcreate_exclusive(const std::string& path) {
  if (OpenFails()) return 0;
  native::Native fd = native::CreateExclusive(path);
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  return Register(fd);
}

std::int32_t do_fread(void* buffer, std::int32_t size, std::int32_t count, FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0) return 0;
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done;
  RunReadHook();
  if (const Fault* f = NextCall(Call::kRead)) {
    if (f->kind == StreamFault::kThrow) throw std::runtime_error("injected read failure");
    done = f->kind == StreamFault::kShort ? ReadFully(*s, out, bytes / 2) : 0;
    native::SetIoError();
    NoteFailure();
    s->error = true;
  } else {
    done = ReadFully(*s, out, bytes);
  }
  return static_cast<std::int32_t>(done / static_cast<std::size_t>(size));
}

std::int32_t do_fwrite(const void* buffer, std::int32_t size, std::int32_t count,
                       FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0) return 0;
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done;
  if (const Fault* f = NextCall(Call::kWrite)) {
    if (f->kind == StreamFault::kThrow) throw std::runtime_error("injected write failure");
    done = f->kind == StreamFault::kShort ? WriteFully(*s, in, bytes / 2) : 0;
    if (f->kind == StreamFault::kNoSpace) {
      native::SetNoSpace();
    } else {
      native::SetIoError();
    }
    NoteFailure();
    s->error = true;
  } else {
    done = WriteFully(*s, in, bytes);
  }
  s->written += done;
  if (s->writeback) StartWriteback(*s);
  return static_cast<std::int32_t>(done / static_cast<std::size_t>(size));
}

bool do_fskip(FileHandle handle, std::int64_t count) {
  Stream* s = Find(handle);
  if (s == nullptr || count < 0) return false;
  RunReadHook();
  if (const Fault* f = NextCall(Call::kRead)) {
    if (f->kind == StreamFault::kThrow) throw std::runtime_error("injected read failure");
    native::SetIoError();
    NoteFailure();
    s->error = true;
    return false;
  }
  std::int64_t at = native::Tell(s->fd);
  std::int64_t size = native::Size(s->fd);
  if (at < 0 || size < 0) {
    NoteFailure();
    s->error = true;
    return false;
  }
  if (count > size - at) {
    if (native::SeekTo(s->fd, size)) {
      s->eof = true;
    } else {
      NoteFailure();
      s->error = true;
    }
    return false;
  }
  if (!native::SeekTo(s->fd, at + count)) {
    NoteFailure();
    s->error = true;
    return false;
  }
  return true;
}

std::int32_t do_feof(FileHandle handle) {
  Stream* s = Find(handle);
  return s != nullptr && s->eof ? 1 : 0;
}

std::int32_t do_fclose(FileHandle handle) {
  StreamTable& t = Table();
  native::Native fd;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.streams.find(handle);
    if (it == t.streams.end()) return -1;
    fd = it->second.fd;
    t.streams.erase(it);
  }
  if (!native::Close(fd)) {
    NoteFailure();
    return -1;
  }
  return 0;
}

std::string LastFailureReason() {
  return native::ErrorText(lastFailure);
}

void NoteSystemFailure() {
  NoteFailure();
}

native::Native StreamNative(FileHandle handle) {
  Stream* s = Find(handle);
  return s == nullptr ? native::kNone : s->fd;
}

std::int64_t do_ftell(FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr) return -1;
  return native::Tell(s->fd);
}

bool do_ftruncate(FileHandle handle, std::int64_t length) {
  Stream* s = Find(handle);
  if (s == nullptr || length < 0) return false;
  {
    StreamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (++t.counts.truncates == t.truncateFaultAt) {
      native::SetIoError();
      NoteFailure();
      return false;
    }
  }
  if (!native::Truncate(s->fd, length)) {
    NoteFailure();
    return false;
  }
  s->written = s->flushedTo = static_cast<std::uint64_t>(length);
  s->eof = false;
  s->error = false;
  return true;
}

void StartWritebackAsWritten(FileHandle handle) {
  if (Stream* s = Find(handle)) s->writeback = true;
}

bool do_fseek(FileHandle handle, std::int64_t offset) {
  Stream* s = Find(handle);
  if (s == nullptr || offset < 0) return false;
  if (!native::SeekTo(s->fd, offset)) {
    NoteFailure();
    return false;
  }
  s->eof = false;
  return true;
}

std::uint32_t do_fpermissions(FileHandle handle) {
  Stream* s = Find(handle);
  return s == nullptr ? 0 : native::PermissionBits(s->fd);
}

bool do_fsync(FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr) return false;
  if (NextSync() != nullptr) {
    native::SetIoError();
    NoteFailure();
    return false;
  }
  if (!native::Sync(s->fd)) {
    NoteFailure();
    return false;
  }
  return true;
}

bool SyncDirectoryEntries(const std::string& dir) {
  if (const SyncFault* f = NextSync()) {
    if (*f == SyncFault::kNoDescriptor) {
      return native::SyncDirectoryOpenFailure() != native::SyncResult::kFailed;
    }
    return *f == SyncFault::kUnsupported;
  }
  return native::SyncDirectory(dir) != native::SyncResult::kFailed;
}

native::LockResult native::LockExclusiveThroughSeam(native::Native n) {
  {
    StreamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.counts.locks;
    if (t.lockFaultFrom != 0 && t.counts.locks >= t.lockFaultFrom) {
      return t.lockFault == LockFault::kBusy ? native::LockResult::kBusy
                                             : native::LockResult::kUnsupported;
    }
  }
  return native::TryLockExclusive(n);
}

void InjectLockFault(std::int64_t fromNth, LockFault fault) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.lockFaultFrom = fromNth;
  t.lockFault = fault;
}

void RunCommitHook() {
  std::function<void()> hook;
  {
    StreamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    hook = std::move(t.commitHook);
    t.commitHook = nullptr;
  }
  if (hook) hook();
}

void SetReadHook(std::function<void(std::int64_t nth)> hook) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.readHook = std::move(hook);
}

bool do_fversion(FileHandle handle, FileVersion& version) {
  Stream* s = Find(handle);
  return s != nullptr && native::Version(s->fd, version);
}

bool QueryFileVersion(const std::string& path, FileVersion& version) {
  return native::VersionAt(path, version);
}

void SetCommitHook(std::function<void()> hook) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.commitHook = std::move(hook);
}

void SetCreateHook(std::function<void(const std::string& path)> hook) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.createHook = std::move(hook);
}

void InjectTruncateFault(std::int64_t nth) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.truncateFaultAt = nth;
}

void InjectSyncFault(std::int64_t nth, SyncFault fault) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.syncFaultAt = nth;
  t.syncFault = fault;
}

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

void ClearStreamFaults() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.openFault = Fault{};
  t.readFault = Fault{};
  t.writeFault = Fault{};
  t.syncFaultAt = 0;
  t.lockFaultFrom = 0;
  t.truncateFaultAt = 0;
  t.commitHook = nullptr;
  t.createHook = nullptr;
  t.readHook = nullptr;
  t.counts = StreamCallCounts{};
}

StreamCallCounts GetStreamCallCounts() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.counts;
}

int OpenStreamCount() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return static_cast<int>(t.streams.size());
}

}  // namespace vek
