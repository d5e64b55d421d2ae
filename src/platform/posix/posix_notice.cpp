// Notices and the shell's own output on POSIX: lines on stderr and stdout.
#include <unistd.h>

#include <cerrno>

#include "platform/native_notice.h"
#include "platform/notice.h"

namespace vek {
namespace {

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (!(w < 0 && errno == EINTR)) {
      return;  // nowhere left to report to
    }
  }
}

}  // namespace

void native::PresentNotice(const Notice& notice) {
  // One write for all the lines, so that they stay together.
  WriteAll(STDERR_FILENO, NoticeLines(notice));
}

void WriteStdout(const std::string& text) {
  WriteAll(STDOUT_FILENO, text);
}
void WriteStderr(const std::string& text) {
  WriteAll(STDERR_FILENO, text);
}

}  // namespace vek
