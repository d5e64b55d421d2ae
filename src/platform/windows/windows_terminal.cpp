// SPDX-License-Identifier: MIT
// Whether stdout and stderr are consoles, on Windows.
#include "platform/windows/windows_text.h"

#include "platform/notice.h"

namespace vek {

bool StderrTakesStatusLine(int& width) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Only a console that understands the erase sequence gets a status line.
  if (err == nullptr || err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode) ||
      !SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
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
