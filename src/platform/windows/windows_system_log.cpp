// SPDX-License-Identifier: MIT
// The system's log on Windows: the Application event log.
#include "platform/native/native_files.h"
#include "platform/windows/windows_text.h"

namespace vek::native {

void ReportToSystemLog(const std::string& text) {
  HANDLE source = RegisterEventSourceW(nullptr, L"vekcompress");
  if (source == nullptr) return;
  const std::wstring wide = Widen(text);
  const wchar_t* strings[] = {wide.c_str()};
  constexpr DWORD kFailedNight = 1;
  (void)ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kFailedNight, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace vek::native
