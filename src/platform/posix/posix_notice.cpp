// Notices and the shell's own output on POSIX: lines on stderr and stdout.
#include <unistd.h>

#include "platform/native_notice.h"
#include "platform/native_stream.h"
#include "platform/notice.h"

namespace vek {
namespace {

// A failed write leaves nowhere to report to, so it is let go.
void WriteText(int fd, const std::string& text) {
  native::WriteAll(fd, text.data(), text.size());
}

}  // namespace

void native::PresentNotice(const Notice& notice) {
  // One write for all the lines, so that they stay together.
  WriteText(STDERR_FILENO, NoticeLines(notice));
}

void WriteStdout(const std::string& text) {
  WriteText(STDOUT_FILENO, text);
}
void WriteStderr(const std::string& text) {
  WriteText(STDERR_FILENO, text);
}

}  // namespace vek
