// SPDX-License-Identifier: MIT
// The test seam: the faults and hooks a test injected, and the count of every call of each
// kind since the last ClearStreamFaults. The stream layer (streams.cpp) asks it at each call.
#include "platform/fault_seam.h"

#include <functional>
#include <mutex>
#include <utility>

namespace vek {
namespace {

// A fault for one call of a kind, chosen by its position in that kind's count. The default has nth
// 0, which no call matches because counting starts at 1.
struct Fault {
  std::int64_t nth = 0;  // 0: none
  StreamFault kind = StreamFault::kFail;
};

// The seam's half of the stream layer's global state; the stream table (streams.cpp) holds
// the other half.
struct SeamTable {
  // Guards every field below. It is not recursive, so hooks are called only after it has been
  // released.
  std::mutex mutex;
  Fault openFault;
  Fault readFault;
  Fault writeFault;
  std::int64_t syncFaultAt = 0;  // 0: none
  SyncFault syncFault = SyncFault::kIoError;
  std::int64_t lockFaultFrom = 0;  // 0: none
  LockFault lockFault = LockFault::kBusy;
  std::int64_t truncateFaultAt = 0;    // 0: none
  std::int64_t compressorFaultAt = 0;  // 0: none
  std::int64_t blocksCompressed = 0;   // since InjectCompressorFault
  std::function<void()> commitHook;
  std::function<void(const std::string&)> createHook;
  std::function<void(std::int64_t)> readHook;
  StreamCallCounts counts;
};

// The table is built on the first call, which C++ makes safe even when several threads arrive at
// once.
SeamTable& Table() {
  static SeamTable table;
  return table;
}

}  // namespace

// Counts the call and compares its number with the injected one under a single lock, so concurrent
// calls get distinct numbers and just one of them can match.
std::optional<StreamFault> seam::NextCall(Call call) {
  SeamTable& t = Table();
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
  // Only the exact number matches: with nth 3 the third call fails and the fourth goes through. A
  // fault set for a number already passed does not fire until the counts are cleared.
  if (f->nth != 0 && f->nth == n) return f->kind;
  return std::nullopt;
}

std::optional<SyncFault> seam::NextSync() {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  ++t.counts.syncs;
  // Syncs of files and of directories share this count, so nth has to be worked out over both
  // together.
  if (t.syncFaultAt != 0 && t.syncFaultAt == t.counts.syncs) return t.syncFault;
  return std::nullopt;
}

bool seam::NextTruncateFails() {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The count is raised before the comparison and is thus at least 1, so a truncateFaultAt of 0
  // matches nothing.
  return ++t.counts.truncates == t.truncateFaultAt;
}

void seam::RunReadHook() {
  std::function<void(std::int64_t)> hook;
  std::int64_t n = 0;
  {
    SeamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.readHook) return;
    // Copied, not moved out, so the hook stays set and runs again before later reads.
    hook = t.readHook;
    // The coming read is not counted yet, hence the + 1: after two counted reads the hook gets 3.
    // Another thread's read counted in between would take that number.
    n = t.counts.reads + 1;
  }
  // Called without the lock, so the hook may itself use the seam, for example to inject a fault,
  // without deadlocking.
  hook(n);
}

void seam::RunCreateHook(const std::string& path) {
  std::function<void(const std::string&)> hook;
  {
    SeamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    hook = std::move(t.createHook);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly; this is
    // what limits the hook to one run.
    t.createHook = nullptr;
  }
  if (hook) hook(path);
}

void seam::RunCommitHook() {
  std::function<void()> hook;
  {
    SeamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Taken out under the lock, so of two threads arriving together only one gets the hook.
    hook = std::move(t.commitHook);
    t.commitHook = nullptr;
  }
  if (hook) hook();
}

native::LockResult native::LockExclusiveThroughSeam(native::Native n) {
  {
    SeamTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.counts.locks;
    // Unlike the other faults this one lasts: with lockFaultFrom 2 the first attempt reaches the
    // system, while the second and all later ones fail until the fault is changed or cleared.
    if (t.lockFaultFrom != 0 && t.counts.locks >= t.lockFaultFrom) {
      return t.lockFault == LockFault::kBusy ? native::LockResult::kBusy
                                             : native::LockResult::kUnsupported;
    }
  }
  // Reached with the seam's mutex already released, so a slow system call does not hold up other
  // threads' counting.
  return native::TryLockExclusive(n);
}

bool SyncDirectoryEntries(const std::string& dir) {
  // An injected fault replaces the real sync altogether; the directory is not touched.
  if (std::optional<SyncFault> f = seam::NextSync()) {
    if (*f == SyncFault::kNoDescriptor) {
      // Lets the native layer classify a failure to open the directory, so the result follows the
      // platform's own rule.
      return native::SyncDirectoryOpenFailure() != native::SyncResult::kFailed;
    }
    // An unsupported sync counts as success, as it does for the real call below; kIoError gives
    // false.
    return *f == SyncFault::kUnsupported;
  }
  return native::SyncDirectory(dir) != native::SyncResult::kFailed;
}

// `fromNth` is counted from the last ClearStreamFaults, not from this call; 0 turns the fault off.
void InjectLockFault(std::int64_t fromNth, LockFault fault) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.lockFaultFrom = fromNth;
  t.lockFault = fault;
}

// Replaces a hook that has not run yet; an empty function removes it.
void SetCommitHook(std::function<void()> hook) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.commitHook = std::move(hook);
}

void SetCreateHook(std::function<void(const std::string& path)> hook) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.createHook = std::move(hook);
}

void SetReadHook(std::function<void(std::int64_t nth)> hook) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.readHook = std::move(hook);
}

void InjectTruncateFault(std::int64_t nth) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.truncateFaultAt = nth;
}

void InjectCompressorFault(std::int64_t nth) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Restarts the count, so `nth` is relative to this call, unlike the stream faults, whose counts
  // run on.
  t.blocksCompressed = 0;
  t.compressorFaultAt = nth;
}

bool NextCompressionAltered() {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Blocks are counted only while a fault is set. With nth 2 the first block gives false, the
  // second true and the third false again.
  if (t.compressorFaultAt == 0) return false;
  return ++t.blocksCompressed == t.compressorFaultAt;
}

void InjectSyncFault(std::int64_t nth, SyncFault fault) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.syncFaultAt = nth;
  t.syncFault = fault;
}

void InjectOpenFault(std::int64_t nth, StreamFault fault) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Holds one fault per kind, so a second injection replaces the first instead of adding to it.
  t.openFault = Fault{nth, fault};
}

void InjectReadFault(std::int64_t nth, StreamFault fault) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.readFault = Fault{nth, fault};
}

void InjectWriteFault(std::int64_t nth, StreamFault fault) {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.writeFault = Fault{nth, fault};
}

// Resets faults, hooks and counts under one lock, so no call sees a half-cleared table. The sync
// and lock fault kinds keep their old values, which have no effect while their positions are 0.
void ClearStreamFaults() {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.openFault = Fault{};
  t.readFault = Fault{};
  t.writeFault = Fault{};
  t.syncFaultAt = 0;
  t.lockFaultFrom = 0;
  t.truncateFaultAt = 0;
  t.compressorFaultAt = 0;
  t.blocksCompressed = 0;
  t.commitHook = nullptr;
  t.createHook = nullptr;
  t.readHook = nullptr;
  t.counts = StreamCallCounts{};
}

StreamCallCounts GetStreamCallCounts() {
  SeamTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Returns a copy made under the lock, so the counts belong to one moment and do not change
  // afterwards.
  return t.counts;
}

}  // namespace vek
