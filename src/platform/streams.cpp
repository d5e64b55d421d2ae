// SPDX-License-Identifier: MIT
// File streams: the handle table and stdio's semantics, over the calls of the system's
// backend (posix/posix_native.cpp or windows/windows_native.cpp). Each call first asks the
// test seam (fault_seam.cpp) whether it must fail.
#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "platform/fault_seam.h"
#include "platform/native/native_stream.h"
#include "platform/notice.h"
#include "platform/streams.h"

namespace vek {
namespace {

struct Stream {
  native::Native fd = native::kNone;
  std::string path;  // as it was opened, for the line that names it in a notice
  bool eof = false;
  bool error = false;
  bool writeback = false;       // start writeback of every kWritebackChunk written
  std::uint64_t written = 0;    // bytes written so far
  std::uint64_t flushedTo = 0;  // writeback started up to here
  std::int64_t consumed = 0;    // bytes read and skipped so far
  int seekable = -1;            // -1: not asked yet
};

bool Seekable(Stream& s) {
  if (s.seekable < 0) s.seekable = native::CanSeek(s.fd) ? 1 : 0;
  return s.seekable == 1;
}

constexpr std::uint64_t kWritebackChunk = 1u << 20;

// The system's error code of the last failure met on this thread (0: none yet), or
// kNotRegularFile, or kDevice.
constexpr int kNotRegularFile = -1;
constexpr int kDevice = -2;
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

// The stream table: with the test seam's table, the platform's only mutable global state.
struct StreamTable {
  std::mutex mutex;
  std::unordered_map<FileHandle, Stream> streams;
  FileHandle next = 1;
};

StreamTable& Table() {
  static StreamTable table;
  return table;
}

FileHandle Register(native::Native fd, const std::string& path) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Skip 0 and any handle still in use after the counter wraps.
  while (t.next == 0 || t.next < 0 || t.streams.count(t.next) != 0) {
    t.next = t.next <= 0 ? 1 : t.next + 1;
  }
  FileHandle handle = t.next++;
  t.streams[handle].fd = fd;
  t.streams[handle].path = path;
  return handle;
}

Stream* Find(FileHandle handle) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.streams.find(handle);
  // unordered_map nodes are stable, so the pointer stays valid until the stream is closed.
  return it == t.streams.end() ? nullptr : &it->second;
}

// Applies an injected open fault; true when the open must fail.
bool OpenFails() {
  std::optional<StreamFault> f = seam::NextCall(seam::Call::kOpen);
  if (!f) return false;
  if (*f == StreamFault::kThrow) throw std::runtime_error("injected open failure");
  native::SetAccessDenied();
  NoteFailure();
  return true;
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
  return Register(fd, name);
}

FileHandle do_fopen_archive(const std::string& name) {
  if (OpenFails()) return 0;
  // A device the backend refuses without a system error leaves the error clear.
  native::ClearError();
  native::Native fd = native::OpenArchive(name);
  if (fd == native::kNone) {
    NoteFailure();
    if (lastFailure == 0) lastFailure = kDevice;
    return 0;
  }
  return Register(fd, name);
}

FileHandle do_fopen_regular(const std::string& name, DataFileLookup& lookup) {
  if (OpenFails()) {
    lookup = DataFileLookup::kUnusable;
    return 0;
  }
  // A name the backend refuses without a system error (it opened, but is no regular file)
  // leaves the error clear.
  native::ClearError();
  native::Native fd = native::OpenRegular(name, lookup);
  if (fd == native::kNone) {
    NoteFailure();
    if (lastFailure == 0) lastFailure = kNotRegularFile;
    return 0;
  }
  return Register(fd, name);
}

FileHandle OpenTemporaryStream(const std::string& path, bool& nameTaken) {
  nameTaken = false;
  if (OpenFails()) return 0;
  native::Native fd = native::CreateTemporary(path, nameTaken);
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  seam::RunCreateHook(path);
  return Register(fd, path);
}

FileHandle do_fcreate_exclusive(const std::string& path) {
  if (OpenFails()) return 0;
  native::Native fd = native::CreateExclusive(path);
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  return Register(fd, path);
}

std::int32_t do_fread(void* buffer, std::int32_t size, std::int32_t count, FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0) return 0;
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done;
  seam::RunReadHook();
  if (std::optional<StreamFault> f = seam::NextCall(seam::Call::kRead)) {
    if (*f == StreamFault::kThrow) throw std::runtime_error("injected read failure");
    done = *f == StreamFault::kShort ? ReadFully(*s, out, bytes / 2) : 0;
    native::SetIoError();
    NoteFailure();
    s->error = true;
  } else {
    done = ReadFully(*s, out, bytes);
  }
  s->consumed += static_cast<std::int64_t>(done);
  return static_cast<std::int32_t>(done / static_cast<std::size_t>(size));
}

std::int32_t do_fwrite(const void* buffer, std::int32_t size, std::int32_t count,
                       FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0) return 0;
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done;
  if (std::optional<StreamFault> f = seam::NextCall(seam::Call::kWrite)) {
    if (*f == StreamFault::kThrow) throw std::runtime_error("injected write failure");
    done = *f == StreamFault::kShort ? WriteFully(*s, in, bytes / 2) : 0;
    if (*f == StreamFault::kNoSpace) {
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
  seam::RunReadHook();
  if (std::optional<StreamFault> f = seam::NextCall(seam::Call::kRead)) {
    if (*f == StreamFault::kThrow) throw std::runtime_error("injected read failure");
    native::SetIoError();
    NoteFailure();
    s->error = true;
    return false;
  }
  if (!Seekable(*s)) {
    // A pipe or a FIFO: the bytes go by only by reading them.
    unsigned char discard[65536];
    while (count > 0) {
      std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(count, static_cast<std::int64_t>(sizeof discard)));
      std::size_t got = ReadFully(*s, discard, want);
      s->consumed += static_cast<std::int64_t>(got);
      count -= static_cast<std::int64_t>(got);
      if (got < want) return false;
    }
    return true;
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
  if (lastFailure == kNotRegularFile) return "not a regular file";
  if (lastFailure == kDevice) return "a device, not a file or a stream";
  return native::ErrorText(lastFailure);
}

std::string StreamPath(FileHandle handle) {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.streams.find(handle);
  return it == t.streams.end() ? std::string() : it->second.path;
}

std::string StreamFailureDetail(FileHandle handle) {
  return PathDetail(StreamPath(handle), LastFailureReason());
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
  return Seekable(*s) ? native::Tell(s->fd) : s->consumed;
}

bool do_ftruncate(FileHandle handle, std::int64_t length) {
  Stream* s = Find(handle);
  if (s == nullptr || length < 0) return false;
  if (seam::NextTruncateFails()) {
    native::SetIoError();
    NoteFailure();
    return false;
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
  if (seam::NextSync()) {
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

bool do_fversion(FileHandle handle, FileVersion& version) {
  Stream* s = Find(handle);
  return s != nullptr && native::Version(s->fd, version);
}

bool QueryFileVersion(const std::string& path, FileVersion& version) {
  return native::VersionAt(path, version);
}

int OpenStreamCount() {
  StreamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return static_cast<int>(t.streams.size());
}

}  // namespace vek
