// SPDX-License-Identifier: MIT
// Stop requests: the flag, the second-signal rule and the test seam, shared by both systems
// (the handlers are in posix/posix_interrupts.cpp and windows/windows_interrupts.cpp).
#include "platform/interrupts.h"

#include <atomic>
#include <cstdlib>

#include "platform/native/native_interrupts.h"

namespace vek {
namespace {

// The signal that asked to stop. Written from a signal handler (or on Windows the console's
// handler thread), so a lock-free atomic: the one piece of state a handler may touch.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The test seam: which StopRequested call delivers which signal.
std::atomic<std::int64_t> seamCalls{0};
std::atomic<std::int64_t> seamAt{0};
std::atomic<int> seamSignal{0};

}  // namespace

void native::OnStopSignal(int signal) {
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, signal)) {
    // The second request: end now; the next run removes what this one leaves.
    std::_Exit(kExitSignalBase + signal);
  }
}

StopOnSignals::StopOnSignals() {
  stopSignal.store(0);
  native::InstallStopHandlers();
}

StopOnSignals::~StopOnSignals() {
  native::RestoreStopHandlers();
  // The request belonged to this run: work done after it (a test's next command in the same
  // process) is not stopped by it.
  stopSignal.store(0);
}

int StopSignal() {
  return stopSignal.load();
}

bool StopRequested() {
  const std::int64_t at = seamAt.load();
  if (at > 0 && seamCalls.fetch_add(1) + 1 == at) {
    seamAt.store(0);
    native::DeliverSignal(seamSignal.load());
  }
  return stopSignal.load() != 0;
}

void RaiseSignalAtItem(std::int64_t nth, int signal) {
  seamAt.store(0);
  seamCalls.store(0);
  seamSignal.store(signal);
  seamAt.store(nth);
}

}  // namespace vek
