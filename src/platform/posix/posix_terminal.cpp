// SPDX-License-Identifier: MIT
// Whether stdout and stderr are terminals, on POSIX.
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/notice.h"

namespace vek {

bool StderrTakesStatusLine(int& width) {
  if (::isatty(STDERR_FILENO) != 1) return false;
  struct winsize size {};
  width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return true;
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace vek
