// SPDX-License-Identifier: MIT
// Notices and the shell's output on Windows. The console program (vekcompress.exe) writes its
// notices to stderr; the GUI program (vekcompressw.exe) shows them, its usage, help and version
// texts, and a listing it has no stdout for, in message boxes, and uses the streams only
// where no box can be shown. A console gets UTF-16 text, a file or a pipe UTF-8 bytes.
#include "platform/native/native_notice.h"
#include "platform/native/native_stream.h"
#include "platform/native/system_calls.h"
#include "platform/notice.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_text.h"

#include <algorithm>
#include <utility>

namespace vek {
namespace {

bool HasDesktop() {
  HDESK desk = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (desk == nullptr) return false;
  CloseDesktop(desk);
  return true;
}

// Writes all of `text` to a console as UTF-16, which it shows whatever its code page.
bool WriteConsoleText(HANDLE h, const std::string& text) {
  const std::wstring wide = Widen(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    std::size_t chunk = std::min<std::size_t>(wide.size() - done, 16384);
    // A surrogate pair is never split between two writes.
    if (done + chunk < wide.size() && IS_HIGH_SURROGATE(wide[done + chunk - 1])) --chunk;
    DWORD put = 0;
    if (!WriteConsoleW(h, wide.data() + done, static_cast<DWORD>(chunk), &put, nullptr)) {
      return false;
    }
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += put;
  }
  return true;
}

// Writes all of `text` to the standard stream `which`: to a console as UTF-16, to a file or
// a pipe as the UTF-8 bytes. False when the process has no such stream or a write failed, and
// the system's last error then says why.
bool WriteText(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) return WriteConsoleText(h, text);
  SetLastError(ERROR_SUCCESS);
  if (native::WriteAll(native::N(h), text.data(), text.size()) == text.size()) return true;
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
  return false;
}

}  // namespace

bool native::IsGuiProgram() {
  // The running image's own header says which program it is.
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

bool native::ShowMessageBox(const std::string& text) {
  // MessageBoxW answers 0 (or, under wine without a display, -1) when it cannot show a box.
  return HasDesktop() &&
         MessageBoxW(nullptr, Widen(text).c_str(), L"VEK Compress", MB_OK | MB_SETFOREGROUND) > 0;
}

bool native::HasStdout() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void native::PresentNotice(const Notice& notice) {
  // The console program writes every notice to stderr, so that nothing waits for a click; the
  // GUI program shows the text and its details in one box, a line each.
  if (native::System().guiProgram()) {
    std::string box = notice.text;
    for (const std::string& d : notice.details)
      box.append("\n").append(d);
    if (native::System().showMessageBox(box)) return;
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

bool ShowOutputText(const std::string& text) {
  if (native::System().guiProgram() && native::System().showMessageBox(text)) return true;
  return WriteStdout(text);
}
void ShowUsageText(const std::string& text) {
  if (native::System().guiProgram() && native::System().showMessageBox(text)) return;
  WriteStderr(text + "\n");
}
bool NoticesAreBoxes() {
  return native::System().guiProgram();
}

bool ListingInMessageBox() {
  // A GUI program started from Explorer or the Task Scheduler has no standard handles; one
  // whose stdout was redirected to a file or a pipe writes its listing there.
  return native::System().guiProgram() && !native::System().hasStdout();
}

}  // namespace vek
