// SPDX-License-Identifier: MIT
// Whether stdout and stderr are consoles, on Windows.
#include <atomic>
#include <cstdlib>

#include "platform/native/native_interrupts.h"
#include "platform/notice.h"
#include "platform/windows/windows_text.h"

namespace vek {
namespace {

// The console and the mode it had before the status line turned on escape sequences; set
// once, before `changed`.
HANDLE changedConsole = nullptr;
DWORD savedMode = 0;
std::atomic<bool> changed{false};

void RestoreConsoleMode() {
  if (changed.exchange(false)) SetConsoleMode(changedConsole, savedMode);
}

}  // namespace

void native::RestoreTerminalState() {
  RestoreConsoleMode();
}

bool StderrTakesStatusLine(int& width) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Only a console that understands the erase sequence gets a status line.
  if (err == nullptr || err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    if (!SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    // The console gets its mode back however the process ends: at exit, and before the
    // second stop request ends it at once.
    if (!changed.load()) {
      changedConsole = err;
      savedMode = mode;
      static const bool registered = std::atexit(RestoreConsoleMode) == 0;
      (void)registered;
      changed.store(true);
    }
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  width = GetConsoleScreenBufferInfo(err, &info) ? info.dwSize.X : 0;
  return true;
}

bool StdoutIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

}  // namespace vek
