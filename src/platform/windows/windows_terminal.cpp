// SPDX-License-Identifier: MIT
// The status line on a Windows console.
#include "platform/windows/windows_text.h"

#include "platform/notice.h"
#include "platform/status_line.h"

namespace vek {

std::unique_ptr<StatusLine> StatusLineForStderr() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Only a console that understands the erase sequence gets a status line.
  if (err == nullptr || err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode) ||
      !SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return nullptr;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  int width = GetConsoleScreenBufferInfo(err, &info) ? info.dwSize.X : 0;
  return std::make_unique<StatusLine>([](const std::string& bytes) { WriteStderr(bytes); },
                                      &StatusLine::MonotonicMillis, width);
}

bool StdoutIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

}  // namespace vek
