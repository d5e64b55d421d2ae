#include "platform/process.h"
#include "platform/windows_text.h"

namespace vek {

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
  return Narrow(p, static_cast<int>(wcslen(p)));
}

}  // namespace vek
