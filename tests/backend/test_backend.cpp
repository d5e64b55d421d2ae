// SPDX-License-Identifier: MIT
// The tests' table of system calls. Each entry counts its call, applies the fault, hook, change
// or signal a test set for it (stream_faults.h, message_box_seam.h), and otherwise makes the
// call through the system's backend itself, as the program's table does.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <csignal>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/message_box_seam.h"
#include "backend/stream_faults.h"
#include "platform/native/native_interrupts.h"
#include "platform/native/native_notice.h"
#include "platform/native/native_stream.h"
#include "platform/native/system_calls.h"
#ifndef _WIN32
#include <unistd.h>

#include "platform/posix/posix_errors.h"
#endif

namespace vek {
namespace {

struct Fault {
  std::int64_t nth = 0;  // 0: none
  StreamFault kind = StreamFault::kFail;
  StreamRole role = StreamRole::kAny;  // whose calls nth counts
};

struct Signal {
  StreamCall call = StreamCall::kOpen;
  std::int64_t nth = 0;  // 0: none
  int number = 0;
  StreamRole role = StreamRole::kAny;
  int delayMilliseconds = 0;
};

constexpr std::size_t kRoles = static_cast<std::size_t>(StreamRole::kOther) + 1;

// A stream open now: the path it was opened with and its role.
struct OpenEntry {
  std::string path;
  StreamRole role = StreamRole::kOther;
};

// The role of a stream opened at `path` as a data file or an older archive would be: the day's
// archive names are "ArchiveData-<date>.z".
StreamRole RegularRole(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const bool archive = name.rfind("ArchiveData-", 0) == 0 && name.size() > 2 &&
                       name.compare(name.size() - 2, 2, ".z") == 0;
  return archive ? StreamRole::kOlderArchive : StreamRole::kDataFile;
}

struct BackendState {
  std::mutex mutex;
  Fault openFault;
  Fault readFault;
  Fault writeFault;
  std::int64_t syncFaultAt = 0;  // 0: none
  SyncFault syncFault = SyncFault::kIoError;
  std::int64_t lockFaultFrom = 0;  // 0: none
  LockFault lockFault = LockFault::kBusy;
  std::int64_t truncateFaultAt = 0;  // 0: none
  std::int64_t closeFaultAt = 0;     // 0: none
  Signal signal;
  std::function<void()> commitHook;
  std::function<void()> lockFileHook;
  std::function<void(const std::string&)> createHook;
  std::function<void(std::int64_t)> readHook;
  StreamRole readHookRole = StreamRole::kAny;
  std::function<void(const std::string&)> openHook;
  std::vector<std::thread> signallers;  // the senders of delayed signals, joined on clearing
  WriteChange writeChange;
  std::string localDate;               // empty: the system's
  std::string removalRefused;          // the path RemoveFile fails at, or empty
  std::vector<std::string> systemLog;  // the entries written to the system's log
  std::string folderRefused;           // the folder CreatePrivateFolder fails at, or empty
  FolderPlaceChange folderPlaceChange;
  StreamCallCounts counts;
  std::array<StreamCallCounts, kRoles> roleCounts;  // by StreamRole; kAny's unused
  // Every stream open now.
  std::unordered_map<native::Native, OpenEntry> open;
  // The temporary files created since the last ClearStreamFaults: an open of one of them to
  // read is a read-back.
  std::set<std::string> temporaries;
  bool boxesSet = false;
  MessageBoxSeam boxes;
};

BackendState& State() {
  static BackendState state;
  return state;
}

// The system's error codes the injected faults leave behind.
#ifdef _WIN32
constexpr int kAccessDeniedCode = ERROR_ACCESS_DENIED;
constexpr int kIoErrorCode = ERROR_IO_DEVICE;
constexpr int kNoSpaceCode = ERROR_DISK_FULL;
#else
constexpr int kAccessDeniedCode = EACCES;
constexpr int kIoErrorCode = EIO;
constexpr int kNoSpaceCode = ENOSPC;
#endif

// Makes `code` the system's last error on this thread.
void SetSystemError(int code) {
#ifdef _WIN32
  SetLastError(static_cast<DWORD>(code));
#else
  errno = code;
#endif
}

void SetAccessDenied() {
  SetSystemError(kAccessDeniedCode);
}

void SetIoError() {
  SetSystemError(kIoErrorCode);
}

void SetNoSpace() {
  SetSystemError(kNoSpaceCode);
}

// Sends the stop signal as the system would.
void Deliver(int signal) {
#ifdef _WIN32
  // The console handler's numbers: 2 for Ctrl-C, 21 for Ctrl-Break.
  native::OnStopSignal(signal == SIGINT ? 2 : 21);
#else
  ::raise(signal);
#endif
}

// Sends the signal of `signal` from a thread of its own after its delay, to the process as
// another process would. The caller holds the mutex.
void SendLater(BackendState& s, const Signal& signal) {
  s.signallers.emplace_back([signal] {
    std::this_thread::sleep_for(std::chrono::milliseconds(signal.delayMilliseconds));
#ifdef _WIN32
    Deliver(signal.number);
#else
    ::kill(::getpid(), signal.number);
#endif
  });
}

// The counter of `call`'s kind in `counts`.
std::int64_t& Counter(StreamCallCounts& counts, StreamCall call) {
  switch (call) {
    case StreamCall::kOpen:
      return counts.opens;
    case StreamCall::kRead:
      return counts.reads;
    case StreamCall::kWrite:
      return counts.writes;
    case StreamCall::kSync:
      return counts.syncs;
    case StreamCall::kStore:
      break;
  }
  return counts.stores;
}

// Counts one open, read, write or store call of a stream of `role`, sends the signal set for it,
// and answers the fault injected for it, if any.
std::optional<StreamFault> NextCall(StreamCall call, StreamRole role) {
  std::optional<StreamFault> fault;
  int signal = 0;
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::int64_t all = ++Counter(s.counts, call);
    const std::int64_t ofRole = ++Counter(s.roleCounts[static_cast<std::size_t>(role)], call);
    // The number of this call as `counted` counts: all calls, or those of its own role.
    const auto nth = [&](StreamRole counted) {
      return counted == StreamRole::kAny ? all : counted == role ? ofRole : 0;
    };
    const Fault none;
    const Fault& f = call == StreamCall::kOpen    ? s.openFault
                     : call == StreamCall::kRead  ? s.readFault
                     : call == StreamCall::kWrite ? s.writeFault
                                                  : none;
    if (f.nth != 0 && f.nth == nth(f.role)) fault = f.kind;
    if (s.signal.nth != 0 && s.signal.call == call && s.signal.nth == nth(s.signal.role)) {
      if (s.signal.delayMilliseconds == 0) {
        signal = s.signal.number;
      } else {
        SendLater(s, s.signal);
      }
      s.signal = Signal{};
    }
  }
  if (signal != 0) Deliver(signal);
  return fault;
}

// The role of the stream open as `n`.
StreamRole RoleOf(native::Native n) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.open.find(n);
  return it == s.open.end() ? StreamRole::kOther : it->second.role;
}

// Calls the hook a test set with SetReadHook, if any and if it is for `role`, with the number
// the coming read call will get among the calls it counts.
void RunReadHook(StreamRole role) {
  std::function<void(std::int64_t)> hook;
  std::int64_t n = 0;
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.readHook || (s.readHookRole != StreamRole::kAny && s.readHookRole != role)) return;
    hook = s.readHook;
    n = (s.readHookRole == StreamRole::kAny ? s.counts
                                            : s.roleCounts[static_cast<std::size_t>(role)])
            .reads +
        1;
  }
  hook(n);
}

// Takes the hook out of `slot`, so that it runs once.
template <typename Hook>
Hook TakeHook(Hook& slot) {
  // Emptying the slot before the hook runs also keeps a hook that triggers the same call from
  // being entered again.
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  Hook hook = std::move(slot);
  // A moved-from function is left in an unspecified state, so the slot is emptied explicitly.
  slot = nullptr;
  return hook;
}

// An open through the open faults: kNone with the system's error "access denied" (or for
// kNameTaken "exists") for the injected one, which kThrow throws instead; `injected` receives
// it.
template <typename Open>
native::Native OpenStream(const std::string& path, StreamRole role, Open open,
                          std::optional<StreamFault>* injected = nullptr) {
  std::function<void(const std::string&)> hook;
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    hook = s.openHook;
  }
  if (hook) hook(path);
  if (std::optional<StreamFault> f = NextCall(StreamCall::kOpen, role)) {
    if (injected != nullptr) *injected = f;
    if (*f == StreamFault::kThrow) throw std::runtime_error("injected open failure");
    if (*f == StreamFault::kNameTaken) {
#ifdef _WIN32
      SetLastError(ERROR_FILE_EXISTS);
#else
      errno = EEXIST;
#endif
    } else {
      SetAccessDenied();
    }
    return native::kNone;
  }
  native::Native n = open();
  if (n != native::kNone) {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open[n] = OpenEntry{path, role};
    if (role == StreamRole::kTemporaryWritten) s.temporaries.insert(path);
  }
  return n;
}

native::Native Open(const std::string& path, bool forWriting) {
  StreamRole role = StreamRole::kOther;
  if (!forWriting) {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.temporaries.count(path) != 0) role = StreamRole::kTemporaryReadBack;
  }
  return OpenStream(path, role, [&] { return native::Open(path, forWriting); });
}

native::Native OpenArchive(const std::string& path) {
  return OpenStream(path, StreamRole::kArchive, [&] { return native::OpenArchive(path); });
}

native::Native OpenRegular(const std::string& path, DataFileLookup& lookup) {
  // An injected fault finds something there that cannot be opened.
  bool injected = true;
  native::Native n = OpenStream(path, RegularRole(path), [&] {
    injected = false;
    return native::OpenRegular(path, lookup);
  });
  if (injected) lookup = DataFileLookup::kUnusable;
  return n;
}

native::Native CreateExclusive(const std::string& path) {
  return OpenStream(path, StreamRole::kOther, [&] { return native::CreateExclusive(path); });
}

native::Native CreateTemporary(const std::string& path, bool& nameTaken) {
  nameTaken = false;
  std::optional<StreamFault> injected;
  native::Native n = OpenStream(
      path, StreamRole::kTemporaryWritten, [&] { return native::CreateTemporary(path, nameTaken); },
      &injected);
  if (injected) nameTaken = *injected == StreamFault::kNameTaken;
  if (n != native::kNone) {
    if (std::function<void(const std::string&)> hook = TakeHook(State().createHook)) hook(path);
  }
  return n;
}

bool Close(native::Native n) {
  bool fails = false;
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open.erase(n);
    fails = ++s.counts.closes == s.closeFaultAt;
  }
  const bool closed = native::Close(n);
  if (!fails) return closed;
  SetIoError();
  return false;
}

std::size_t ReadAll(native::Native n, void* buffer, std::size_t bytes, bool& failed) {
  const StreamRole role = RoleOf(n);
  RunReadHook(role);
  if (std::optional<StreamFault> f = NextCall(StreamCall::kRead, role)) {
    if (*f == StreamFault::kThrow) throw std::runtime_error("injected read failure");
    std::size_t done = 0;
    if (*f == StreamFault::kShort) done = native::ReadAll(n, buffer, bytes / 2, failed);
    SetIoError();
    failed = true;
    return done;
  }
  return native::ReadAll(n, buffer, bytes, failed);
}

std::size_t WriteAll(native::Native n, const void* buffer, std::size_t bytes) {
  if (std::optional<StreamFault> f = NextCall(StreamCall::kWrite, RoleOf(n))) {
    if (*f == StreamFault::kThrow) throw std::runtime_error("injected write failure");
    std::size_t done = 0;
    if (*f == StreamFault::kShort) done = native::WriteAll(n, buffer, bytes / 2);
    if (*f == StreamFault::kNoSpace) {
      SetNoSpace();
    } else {
      SetIoError();
    }
    return done;
  }
  WriteChange change;
  std::string path;
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    change = s.writeChange;
    auto it = s.open.find(n);
    if (it != s.open.end()) path = it->second.path;
  }
  if (!change) return native::WriteAll(n, buffer, bytes);
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::vector<unsigned char> changed(in, in + bytes);
  change(path, native::Tell(n), changed);
  return native::WriteAll(n, changed.data(), changed.size());
}

native::SkipResult Skip(native::Native n, bool seekable, std::int64_t count,
                        std::int64_t& skipped) {
  // A skip counts as one read call, however it moves.
  const StreamRole role = RoleOf(n);
  RunReadHook(role);
  if (std::optional<StreamFault> f = NextCall(StreamCall::kRead, role)) {
    if (*f == StreamFault::kThrow) throw std::runtime_error("injected read failure");
    SetIoError();
    skipped = 0;
    return native::SkipResult::kFailed;
  }
  return native::Skip(n, seekable, count, skipped);
}

bool Truncate(native::Native n, std::int64_t length) {
  bool fails = false;
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The counter is at least 1 when compared, so a position of 0 matches no call.
    fails = ++s.counts.truncates == s.truncateFaultAt;
  }
  if (fails) {
    SetIoError();
    return false;
  }
  return native::Truncate(n, length);
}

// Counts one sync of a file's data or of a directory; the fault injected for it, if any.
std::optional<SyncFault> NextSync() {
  NextCall(StreamCall::kSync, StreamRole::kAny);
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.syncFaultAt != 0 && s.syncFaultAt == s.counts.syncs) return s.syncFault;
  return std::nullopt;
}

bool Sync(native::Native n) {
  // The kind of fault makes no difference for a file: whichever was injected, the sync fails with
  // an input/output error.
  if (NextSync()) {
    SetIoError();
    return false;
  }
  return native::Sync(n);
}

native::SyncResult SyncDirectory(const std::string& dir) {
  if (std::optional<SyncFault> f = NextSync()) {
    switch (*f) {
      case SyncFault::kIoError:
        SetIoError();
        return native::SyncResult::kFailed;
      case SyncFault::kUnsupported:
        return native::SyncResult::kUnsupported;
      case SyncFault::kNoDescriptor:
#ifdef _WIN32
        return native::SyncResult::kFailed;
#else
        // What the backend makes of the folder's open failing for want of a descriptor.
        errno = EMFILE;
        return native::DirectorySyncResultFor(native::DirectorySyncStep::kOpen, EMFILE);
#endif
    }
  }
  return native::SyncDirectory(dir);
}

native::LockResult TryLockExclusive(native::Native n) {
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.counts.locks;
    // Unlike the other faults this one stays on: from position 2, the first lock reaches the
    // system and the second and all later ones fail.
    if (s.lockFaultFrom != 0 && s.counts.locks >= s.lockFaultFrom) {
      return s.lockFault == LockFault::kBusy ? native::LockResult::kBusy
                                             : native::LockResult::kUnsupported;
    }
  }
  return native::TryLockExclusive(n);
}

native::LockResult LockALockFile(native::Native n) {
  const native::LockResult r = native::TryLockExclusive(n);
  if (r == native::LockResult::kHeld) {
    if (std::function<void()> hook = TakeHook(State().lockFileHook)) hook();
  }
  return r;
}

native::Ownership OwnershipOf(const std::string& path) {
  if (std::function<void()> hook = TakeHook(State().commitHook)) hook();
  NextCall(StreamCall::kStore, StreamRole::kTemporaryWritten);
  return native::OwnershipOf(path);
}

std::string LocalDate() {
  BackendState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.localDate.empty()) return s.localDate;
  }
  return native::LocalDate();
}

bool FolderPlaceOf(const std::string& dir, FolderPlace& place) {
  if (!native::FolderPlaceOf(dir, place)) return false;
  BackendState& s = State();
  FolderPlaceChange change;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    change = s.folderPlaceChange;
  }
  if (change) change(dir, place);
  return true;
}

// Notes the entry, and writes it where the system would.
void ReportToSystemLog(const std::string& text) {
  {
    BackendState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.systemLog.push_back(text);
  }
  native::ReportToSystemLog(text);
}

bool RemoveEntry(const std::string& path) {
  BackendState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.removalRefused.empty() && s.removalRefused == path) {
      SetAccessDenied();
      return false;
    }
  }
  return native::RemoveEntry(path);
}

bool CreateFolder(const std::string& dir) {
  BackendState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.folderRefused.empty() && s.folderRefused == dir) {
      SetAccessDenied();
      return false;
    }
  }
  return native::CreateFolder(dir);
}

#ifdef _WIN32
// The message boxes as a test set them (SetMessageBoxSeam), or the system's.
bool GuiProgram() {
  BackendState& s = State();
  return s.boxesSet ? s.boxes.guiProgram : native::IsGuiProgram();
}

bool ShowMessageBox(const std::string& text) {
  BackendState& s = State();
  // With a seam set, an empty `box` answers false, as for a box that could not be shown, and the
  // system's box is never opened.
  if (s.boxesSet) return s.boxes.box && s.boxes.box(text);
  return native::ShowMessageBox(text);
}

bool HasStdout() {
  BackendState& s = State();
  return s.boxesSet ? s.boxes.hasStdout : native::HasStdout();
}
#endif

constexpr native::SystemCalls kCalls{
    .open = Open,
    .openArchive = OpenArchive,
    .openRegular = OpenRegular,
    .createExclusive = CreateExclusive,
    .createTemporary = CreateTemporary,
    .close = Close,
    .readAll = ReadAll,
    .writeAll = WriteAll,
    .skip = Skip,
    .truncate = Truncate,
    .sync = Sync,
    .tryLockExclusive = TryLockExclusive,
    .lockFile = LockALockFile,
    .syncDirectory = SyncDirectory,
    .ownershipOf = OwnershipOf,
    .localDate = LocalDate,
    .folderPlace = FolderPlaceOf,
    .removeEntry = RemoveEntry,
    .reportToSystemLog = ReportToSystemLog,
    .createFolder = CreateFolder,
#ifdef _WIN32
    .guiProgram = GuiProgram,
    .showMessageBox = ShowMessageBox,
    .hasStdout = HasStdout,
#endif
};

}  // namespace

const native::SystemCalls& native::System() {
  return kCalls;
}

void InjectLockFault(std::int64_t fromNth, LockFault fault) {
  // Setting a fault does not restart the counters: after five locks, a fault from 3 already
  // applies to the sixth.
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lockFaultFrom = fromNth;
  s.lockFault = fault;
}

void SetLocalDate(const std::string& ymd) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.localDate = ymd;
}

std::vector<std::string> SystemLogEntries() {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.systemLog;
}

void RefuseRemovalOf(const std::string& path) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.removalRefused = path;
}

void RefuseFolderCreationOf(const std::string& dir) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.folderRefused = dir;
}

void SetFolderPlaceChange(FolderPlaceChange change) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.folderPlaceChange = std::move(change);
}

void SetLockFileHook(std::function<void()> hook) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lockFileHook = std::move(hook);
}

void SetCommitHook(std::function<void()> hook) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A hook that is never reached stays armed, so a later commit would run it unless it is cleared
  // or replaced first.
  s.commitHook = std::move(hook);
}

void SetCreateHook(std::function<void(const std::string& path)> hook) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.createHook = std::move(hook);
}

void SetReadHook(std::function<void(std::int64_t nth)> hook, StreamRole role) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.readHook = std::move(hook);
  s.readHookRole = role;
}

void SetWriteChange(WriteChange change) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.writeChange = std::move(change);
}

void RaiseSignalAt(StreamCall call, std::int64_t nth, int signal, StreamRole role,
                   int delayMilliseconds) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.signal = Signal{call, nth, signal, role, delayMilliseconds};
}

void SetOpenHook(std::function<void(const std::string& path)> hook) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.openHook = std::move(hook);
}

void InjectTruncateFault(std::int64_t nth) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.truncateFaultAt = nth;
}

void InjectCloseFault(std::int64_t nth) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.closeFaultAt = nth;
}

void InjectSyncFault(std::int64_t nth, SyncFault fault) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.syncFaultAt = nth;
  s.syncFault = fault;
}

void InjectOpenFault(std::int64_t nth, StreamFault fault, StreamRole role) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.openFault = Fault{nth, fault, role};
}

void InjectReadFault(std::int64_t nth, StreamFault fault, StreamRole role) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.readFault = Fault{nth, fault, role};
}

void InjectWriteFault(std::int64_t nth, StreamFault fault, StreamRole role) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.writeFault = Fault{nth, fault, role};
}

void ClearStreamFaults() {
  BackendState& s = State();
  std::vector<std::thread> signallers;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    signallers = std::move(s.signallers);
    s.signallers.clear();
  }
  for (std::thread& t : signallers)
    t.join();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.openHook = nullptr;
  s.openFault = Fault{};
  s.readFault = Fault{};
  s.writeFault = Fault{};
  s.syncFaultAt = 0;
  s.lockFaultFrom = 0;
  s.truncateFaultAt = 0;
  s.closeFaultAt = 0;
  s.signal = Signal{};
  s.commitHook = nullptr;
  s.lockFileHook = nullptr;
  s.createHook = nullptr;
  s.readHook = nullptr;
  s.writeChange = nullptr;
  s.localDate.clear();
  s.removalRefused.clear();
  s.systemLog.clear();
  s.folderRefused.clear();
  s.folderPlaceChange = nullptr;
  s.counts = StreamCallCounts{};
  s.roleCounts = {};
  s.temporaries.clear();
}

std::string InjectedFaultReason(StreamFault fault) {
  return native::ErrorText(fault == StreamFault::kNoSpace ? kNoSpaceCode : kIoErrorCode);
}

StreamCallCounts GetStreamCallCounts(StreamRole role) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return role == StreamRole::kAny ? s.counts : s.roleCounts[static_cast<std::size_t>(role)];
}

int OpenStreamCount() {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.open.size());
}

void SetMessageBoxSeam(const MessageBoxSeam& seam) {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.boxes = seam;
  s.boxesSet = true;
}

void ClearMessageBoxSeam() {
  BackendState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.boxes = MessageBoxSeam{};
  s.boxesSet = false;
}

}  // namespace vek
