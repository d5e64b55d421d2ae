// SPDX-License-Identifier: MIT
// Stop requests: the flag and the second-signal rule, shared by both systems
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

}  // namespace

void native::OnStopSignal(int signal) {
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, signal)) {
    // The second request: end now; the next run removes what this one leaves.
    native::RestoreTerminalState();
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
  return stopSignal.load() != 0;
}

}  // namespace vek
