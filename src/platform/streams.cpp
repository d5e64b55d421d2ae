// SPDX-License-Identifier: MIT
// File streams: the handle table and stdio's semantics, over the calls of the system's
// backend (posix/posix_native.cpp or windows/windows_native.cpp), made through the build's
// table of system calls (native/system_calls.h). A read or a write takes one lock, the
// table's, to find its stream.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/native/native_files.h"
#include "platform/native/system_calls.h"
#include "platform/notice.h"
#include "platform/streams.h"
#include "platform/trace.h"
#include "platform/trailing_bytes.h"

namespace vek {
namespace {

struct Stream {
  native::Native fd = native::kNone;
  std::string path;  // as it was opened, for the line that names it in a notice
  bool eof = false;
  bool error = false;
  bool writeback = false;          // start writeback of every kWritebackChunk written
  std::uint64_t written = 0;       // bytes written so far
  std::uint64_t flushedTo = 0;     // writeback started up to here
  std::int64_t consumed = 0;       // bytes read and skipped so far
  int seekable = -1;               // -1: not asked yet
  TrailingBytes* trail = nullptr;  // the writing this stream's reads wait for, if any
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

// The stream table: with the notice sink, the platform's only mutable global state.
struct StreamTable {
  std::mutex mutex;
  std::map<FileHandle, Stream> streams;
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
  // map nodes are stable, so the pointer stays valid until the stream is closed.
  return it == t.streams.end() ? nullptr : &it->second;
}

// The stream's end after a read of `bytes` that gave `done`.
void NoteReadEnd(Stream& s, std::size_t done, std::size_t bytes, bool failed) {
  if (failed) {
    NoteFailure();
    s.error = true;
  } else if (done < bytes) {
    s.eof = true;
  }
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

std::size_t native::ReadAll(native::Native n, void* buffer, std::size_t bytes, bool& failed) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  failed = false;
  while (done < bytes) {
    long r = native::Read(n, out + done, bytes - done);
    if (r <= 0) {
      failed = r != 0;
      break;
    }
    done += static_cast<std::size_t>(r);
  }
  return done;
}

native::SkipResult native::Skip(native::Native n, bool seekable, std::int64_t count,
                                std::int64_t& skipped) {
  skipped = 0;
  if (!seekable) {
    // A pipe or a FIFO: the bytes go by only by reading them.
    unsigned char discard[65536];
    while (count > 0) {
      std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(count, static_cast<std::int64_t>(sizeof discard)));
      bool failed = false;
      std::size_t got = native::ReadAll(n, discard, want, failed);
      skipped += static_cast<std::int64_t>(got);
      count -= static_cast<std::int64_t>(got);
      if (failed) return SkipResult::kFailed;
      if (got < want) return SkipResult::kEnd;
    }
    return SkipResult::kDone;
  }
  std::int64_t at = native::Tell(n);
  std::int64_t size = native::Size(n);
  if (at < 0 || size < 0) return SkipResult::kFailed;
  if (count > size - at) return native::SeekTo(n, size) ? SkipResult::kEnd : SkipResult::kFailed;
  return native::SeekTo(n, at + count) ? SkipResult::kDone : SkipResult::kFailed;
}

FileHandle do_fopen(const std::string& name, const std::string& mode) {
  if (mode != "rb" && mode != "wb") return 0;
  native::Native fd = native::System().open(name, mode == "wb");
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  return Register(fd, name);
}

FileHandle do_fopen_archive(const std::string& name) {
  // A device the backend refuses without a system error leaves the error clear.
  native::ClearError();
  native::Native fd = native::System().openArchive(name);
  if (fd == native::kNone) {
    NoteFailure();
    if (lastFailure == 0) lastFailure = kDevice;
    return 0;
  }
  return Register(fd, name);
}

FileHandle do_fopen_regular(const std::string& name, DataFileLookup& lookup) {
  // A name the backend refuses without a system error (it opened, but is no regular file)
  // leaves the error clear.
  native::ClearError();
  native::Native fd = native::System().openRegular(name, lookup);
  if (fd == native::kNone) {
    NoteFailure();
    if (lastFailure == 0) lastFailure = kNotRegularFile;
    return 0;
  }
  return Register(fd, name);
}

FileHandle OpenTemporaryStream(const std::string& path, bool& nameTaken) {
  nameTaken = false;
  native::Native fd = native::System().createTemporary(path, nameTaken);
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  return Register(fd, path);
}

FileHandle do_fcreate_exclusive(const std::string& path) {
  native::Native fd = native::System().createExclusive(path);
  if (fd == native::kNone) {
    NoteFailure();
    return 0;
  }
  return Register(fd, path);
}

namespace {

// A trailing stream's read or skip of `bytes` from its position: waits for them to be
// published; false (the stream in error) when its reader was spoiled.
bool AwaitTrail(Stream& s, std::int64_t bytes) {
  if (s.trail == nullptr) return true;
  VEK_TRACE_SPAN("wait for written");
  const std::int64_t at = native::Tell(s.fd);
  if (at >= 0 && s.trail->WaitFor(at + bytes)) return true;
  s.error = true;
  return false;
}

}  // namespace

std::int32_t do_fread(void* buffer, std::int32_t size, std::int32_t count, FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0) return 0;
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  if (!AwaitTrail(*s, static_cast<std::int64_t>(bytes))) return 0;
  bool failed = false;
  std::size_t done = native::System().readAll(s->fd, buffer, bytes, failed);
  NoteReadEnd(*s, done, bytes, failed);
  s->consumed += static_cast<std::int64_t>(done);
  return static_cast<std::int32_t>(done / static_cast<std::size_t>(size));
}

std::int32_t do_fwrite(const void* buffer, std::int32_t size, std::int32_t count,
                       FileHandle handle) {
  Stream* s = Find(handle);
  if (s == nullptr || buffer == nullptr || size <= 0 || count <= 0) return 0;
  std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  std::size_t done = native::System().writeAll(s->fd, buffer, bytes);
  if (done < bytes) {
    NoteFailure();
    s->error = true;
  }
  s->written += done;
  if (s->writeback) StartWriteback(*s);
  return static_cast<std::int32_t>(done / static_cast<std::size_t>(size));
}

bool do_fskip(FileHandle handle, std::int64_t count) {
  Stream* s = Find(handle);
  if (s == nullptr || count < 0) return false;
  if (!AwaitTrail(*s, count)) return false;
  std::int64_t skipped = 0;
  const native::SkipResult r = native::System().skip(s->fd, Seekable(*s), count, skipped);
  s->consumed += skipped;
  if (r == native::SkipResult::kEnd) s->eof = true;
  if (r == native::SkipResult::kFailed) {
    NoteFailure();
    s->error = true;
  }
  return r == native::SkipResult::kDone;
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
  if (!native::System().close(fd)) {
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

bool RemoveFile(const std::string& path) {
  if (native::System().removeEntry(path)) return true;
  NoteFailure();
  return false;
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
  if (!native::System().truncate(s->fd, length)) {
    NoteFailure();
    return false;
  }
  s->written = s->flushedTo = static_cast<std::uint64_t>(length);
  s->eof = false;
  s->error = false;
  return true;
}

void TrailWrites(FileHandle handle, TrailingBytes& trail) {
  if (Stream* s = Find(handle)) s->trail = &trail;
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
  if (!native::System().sync(s->fd)) {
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

bool QueryEntryVersion(const std::string& path, FileVersion& version) {
  return native::EntryVersionAt(path, version);
}

}  // namespace vek
