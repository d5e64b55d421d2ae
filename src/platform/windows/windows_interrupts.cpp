// SPDX-License-Identifier: MIT
// Stop requests on Windows: Ctrl-C and Ctrl-Break on the console, through the console's
// control handler, which the system runs on a thread of its own. Closing the console, logging
// off and shutting down keep the system's handling.
#include "platform/native/native_interrupts.h"
#include "platform/windows/windows_text.h"

namespace vek::native {
namespace {

constexpr int kCtrlC = 2;       // as SIGINT
constexpr int kCtrlBreak = 21;  // as the C library's SIGBREAK
bool installed = false;

BOOL WINAPI Handle(DWORD event) {
  if (event == CTRL_C_EVENT) {
    OnStopSignal(kCtrlC);
    return TRUE;
  }
  if (event == CTRL_BREAK_EVENT) {
    OnStopSignal(kCtrlBreak);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void InstallStopHandlers() {
  installed = SetConsoleCtrlHandler(Handle, TRUE) != 0;
}

void RestoreStopHandlers() {
  if (installed) SetConsoleCtrlHandler(Handle, FALSE);
  installed = false;
}

}  // namespace vek::native
