// Member names in the system's ANSI code page, with its substitute character for what it
// lacks, both ways.
#include "platform/codepage.h"
#include "platform/windows_text.h"

namespace vek {

// Converts names between UTF-8 and the ANSI code page by way of UTF-16, since the Windows calls
// only convert to or from wide text. Each direction asks for the length with no buffer first, then
// fills a string of exactly that size.
std::string Utf8ToAnsi(std::string_view utf8) {
  std::wstring wide = Widen(std::string(utf8));
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), n,
                      nullptr, nullptr);
  return ansi;
}

std::string AnsiToUtf8(std::string_view ansi) {
  // MultiByteToWideChar treats a length of zero as an error, so empty input is answered before the
  // call.
  if (ansi.empty()) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
  return Narrow(wide);
}

std::string AnsiByteToUtf8(unsigned char byte) {
  char c = static_cast<char>(byte);
  return AnsiToUtf8(std::string_view(&c, 1));
}

int AnsiCodePage() {
  return static_cast<int>(GetACP());
}

}  // namespace vek
