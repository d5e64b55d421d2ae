// SPDX-License-Identifier: MIT
// Notices and the shell's own output on POSIX: lines on stderr and stdout.
#include <unistd.h>

#include "platform/native/native_notice.h"
#include "platform/native/native_stream.h"
#include "platform/notice.h"

namespace vek {
namespace {

// Writes all of `text` to `fd`; false when a write failed, and the system's last error then
// says why.
bool WriteText(int fd, const std::string& text) {
  return native::WriteAll(fd, text.data(), text.size()) == text.size();
}

}  // namespace

void native::PresentNotice(const Notice& notice) {
  // One write for all the lines, so that they stay together.
  (void)WriteText(STDERR_FILENO, NoticeLines(notice));  // nowhere left to report to
}

bool WriteStdout(const std::string& text) {
  if (WriteText(STDOUT_FILENO, text)) return true;
  ShowNotice(kStdoutWriteErrorPrefix + native::ErrorText(native::LastError()));
  return false;
}
void WriteStderr(const std::string& text) {
  (void)WriteText(STDERR_FILENO, text);  // nowhere left to report to
}

bool ShowOutputText(const std::string& text) {
  return WriteStdout(text);
}
void ShowUsageText(const std::string& text) {
  WriteStderr(text + "\n");
}
bool NoticesAreBoxes() {
  return false;
}

bool ListingInMessageBox() {
  return false;
}

}  // namespace vek
