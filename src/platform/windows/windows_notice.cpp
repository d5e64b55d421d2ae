// SPDX-License-Identifier: MIT
// Notices on Windows: a modal message box with one OK button, no icon and the program's
// title; the Linux line on stderr when no desktop is there to show it on.
#include "platform/native_notice.h"
#include "platform/native_stream.h"
#include "platform/notice.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_text.h"

namespace vek {
namespace {

// Writes all of `text` to the standard stream `which`; false when the process has no such
// stream or a write failed, and the system's last error then says why.
bool WriteText(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  if (native::WriteAll(native::N(h), text.data(), text.size()) == text.size()) return true;
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
  return false;
}

bool HasDesktop() {
  HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (desk == nullptr) return false;
  CloseDesktop(desk);
  return true;
}

}  // namespace

void native::PresentNotice(const Notice& notice) {
  // The text and its details in the one box, a line each.
  std::string box = notice.text;
  for (const std::string& d : notice.details)
    box.append("\n").append(d);
  // MessageBoxW answers 0 (or, under wine without a display, -1) when it cannot show a box.
  if (HasDesktop() &&
      MessageBoxW(nullptr, Widen(box).c_str(), L"VEK Compress", MB_OK | MB_SETFOREGROUND) > 0) {
    return;
  }
  (void)WriteText(STD_ERROR_HANDLE, NoticeLines(notice));  // nowhere left to report to
}

bool WriteStdout(const std::string& text) {
  if (WriteText(STD_OUTPUT_HANDLE, text)) return true;
  ShowNotice(kStdoutWriteErrorPrefix + native::ErrorText(native::LastError()));
  return false;
}
void WriteStderr(const std::string& text) {
  (void)WriteText(STD_ERROR_HANDLE, text);  // nowhere left to report to
}

}  // namespace vek
