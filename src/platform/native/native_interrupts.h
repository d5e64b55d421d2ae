// SPDX-License-Identifier: MIT
// What each system's backend provides to the portable stop requests (interrupts.cpp). Shared
// by the platform's own files only.
#pragma once

namespace vek::native {

// Sets up the handlers for the stop signals, remembering the previous handling; a signal that
// is ignored stays ignored.
void InstallStopHandlers();
// Puts the previous handling back.
void RestoreStopHandlers();
// Called by the handlers: notes the request, or ends the process on the second one. Only
// async-signal-safe operations.
void OnStopSignal(int signal);
// Puts back what the program changed of its terminal (on Windows the console's mode, which
// the status line turned to take escape sequences); nothing to do on POSIX. Called on every
// way out of the process, also just before the second stop request ends it.
void RestoreTerminalState();

}  // namespace vek::native
