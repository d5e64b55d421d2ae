// SPDX-License-Identifier: MIT
// Stop signals on POSIX: SIGINT, SIGTERM and SIGHUP through sigaction.
#include <signal.h>

#include "platform/native/native_interrupts.h"

namespace vek::native {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The handling before InstallStopHandlers, and whether ours replaced it.
struct sigaction previous[3];
bool installed[3] = {};

void Handle(int signal) {
  OnStopSignal(signal);
}

}  // namespace

void InstallStopHandlers() {
  for (int i = 0; i < 3; ++i) {
    installed[i] = false;
    if (::sigaction(kStopSignals[i], nullptr, &previous[i]) != 0) continue;
    // Ignored when the program started (nohup, a background job): it stays ignored.
    if (previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = Handle;
    // Calls go on after the handler; the run looks at the request at its next item.
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    installed[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
}

void RestoreTerminalState() {}

void RestoreStopHandlers() {
  for (int i = 0; i < 3; ++i) {
    if (installed[i]) ::sigaction(kStopSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

}  // namespace vek::native
