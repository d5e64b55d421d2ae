// SPDX-License-Identifier: MIT
// Stopping a run on request: SIGINT, SIGTERM and SIGHUP on POSIX (Ctrl-C, `kill`,
// `systemctl stop`, a closed terminal), Ctrl-C and Ctrl-Break on a Windows console.
// A request is only noted when it arrives: whoever runs the work asks StopRequested at each
// item and ends the run there, as after a failure but without a message.
#pragma once

#include <cstdint>

namespace vek {

// The exit status of a run that a request stopped: 128 + the signal's number.
inline constexpr int kExitSignalBase = 128;

// While it lives, a stop request is noted (StopSignal says which) and a second one ends the
// process at once with 128 + its number. A signal the process was started ignoring (nohup,
// a background job's SIGINT) stays ignored. The previous handling comes back when it goes
// away. A request is cleared when it is made and when it goes away, so StopSignal tells only
// while it lives. One at a time.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
};

// The number of the signal that asked the run to stop (2 SIGINT, 15 SIGTERM, 1 SIGHUP; on
// Windows 2 for Ctrl-C and 21 for Ctrl-Break), or 0 when none has.
int StopSignal();

// True once a stop has been asked for. Safe from any thread.
bool StopRequested();

}  // namespace vek
