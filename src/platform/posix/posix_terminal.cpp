// SPDX-License-Identifier: MIT
// The status line on a POSIX terminal.
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/notice.h"
#include "platform/status_line.h"

namespace vek {

std::unique_ptr<StatusLine> StatusLineForStderr() {
  if (::isatty(STDERR_FILENO) != 1) return nullptr;
  struct winsize size {};
  int width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return std::make_unique<StatusLine>([](const std::string& bytes) { WriteStderr(bytes); },
                                      &StatusLine::MonotonicMillis, width);
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace vek
