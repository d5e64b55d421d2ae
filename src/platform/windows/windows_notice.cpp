// Notices on Windows: a modal message box with one OK button, no icon and the program's
// title; the Linux line on stderr when no desktop is there to show it on.
#include "platform/native_notice.h"
#include "platform/notice.h"
#include "platform/windows/windows_text.h"

namespace vek {
namespace {

void WriteAll(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    if (!WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &put, nullptr) ||
        put == 0) {
      return;
    }
    done += put;
  }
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
  WriteAll(STD_ERROR_HANDLE, NoticeLines(notice));
}

void WriteStdout(const std::string& text) {
  WriteAll(STD_OUTPUT_HANDLE, text);
}
void WriteStderr(const std::string& text) {
  WriteAll(STD_ERROR_HANDLE, text);
}

}  // namespace vek
