// Notices on Windows: a modal message box with one OK button, no icon and the program's
// title; the Linux line on stderr when no desktop is there to show it on.
#include "platform/native_notice.h"
#include "platform/notice.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_text.h"

namespace vek {
namespace {

// A process without the standard stream, or a failed write, leaves nowhere to report to, so
// nothing is written or the failure is let go.
void WriteText(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  native::WriteAll(native::N(h), text.data(), text.size());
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
  WriteText(STD_ERROR_HANDLE, NoticeLines(notice));
}

void WriteStdout(const std::string& text) {
  WriteText(STD_OUTPUT_HANDLE, text);
}
void WriteStderr(const std::string& text) {
  WriteText(STD_ERROR_HANDLE, text);
}

}  // namespace vek
