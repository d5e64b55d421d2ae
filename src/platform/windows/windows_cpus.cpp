// SPDX-License-Identifier: MIT
#include <cstddef>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/threads.h"
#include "platform/windows/windows_text.h"

#include <shellapi.h>

#include <cwchar>

namespace vek {

int AvailableCpuCount() {
  int cpus = 0;
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    for (DWORD_PTR m = process; m != 0; m &= m - 1)
      ++cpus;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  if (cpus <= 0) cpus = static_cast<int>(info.dwNumberOfProcessors);
  // A hard CPU rate cap on the job object is given in hundredths of a percent of the whole
  // machine; it allows that share of the machine's processors, rounded up.
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                nullptr) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0 && rate.CpuRate > 0) {
    long long total = static_cast<long long>(info.dwNumberOfProcessors) * rate.CpuRate;
    int capped = static_cast<int>((total + 9999) / 10000);
    if (capped < cpus) cpus = capped;
  }
  return cpus < 1 ? 1 : cpus;
}

std::string ProcessCommandText(int, const char* const*) {
  const wchar_t* line = GetCommandLineW();
  // The program's name ends at its closing quote when it starts with one, otherwise at the
  // first space or tab, as Windows itself delimits it; the blanks after it separate it from
  // the command text.
  const wchar_t* p = line;
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"')
      ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t')
      ++p;
  }
  while (*p == L' ' || *p == L'\t')
    ++p;
  std::size_t length = wcslen(p);
  while (length > 0 && (p[length - 1] == L' ' || p[length - 1] == L'\t'))
    --length;
  return Narrow(p, static_cast<int>(length));
}

std::vector<std::string> ProcessCommandWords(int, const char* const*) {
  return {};
}

std::vector<std::string> ProcessArguments(int, const char* const*) {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return words;
  for (int i = 1; i < count; ++i)
    words.push_back(Narrow(list[i], static_cast<int>(wcslen(list[i]))));
  LocalFree(list);
  return words;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const std::wstring wide = Widen(name);
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  value.resize(got < size ? got : 0);
  return Narrow(value.data(), static_cast<int>(value.size()));
}

void PrepareProcess() {}

}  // namespace vek
