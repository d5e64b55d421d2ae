// SPDX-License-Identifier: MIT
// The system's log on Windows: the Application event log.
#include "platform/system_log.h"
#include "platform/windows/windows_text.h"

namespace vek {

void ReportFailedNight(const std::string& folder, int status, const std::string& reasons) {
  HANDLE source = RegisterEventSourceW(nullptr, L"vekcompress");
  if (source == nullptr) return;
  const std::wstring text =
      Widen("vekcompress-nightly: the night of " + folder + " failed with exit status " +
            std::to_string(status) + "\n" + reasons);
  const wchar_t* strings[] = {text.c_str()};
  constexpr DWORD kFailedNight = 1;
  (void)ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kFailedNight, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace vek
