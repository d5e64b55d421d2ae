// SPDX-License-Identifier: MIT
// Member names in the system's ANSI code page, with its substitute character for what it
// lacks, both ways.
#include "platform/codepage.h"
#include "platform/windows/windows_text.h"

namespace vek {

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
  if (ansi.empty()) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
  return Narrow(wide);
}

bool AnsiToUtf8Exact(std::string_view ansi, std::string& utf8) {
  utf8.clear();
  if (ansi.empty()) return true;
  // A lone lead byte, a lead byte before a byte that cannot follow it and a byte the code page
  // leaves undefined all fail here instead of becoming a substitute character.
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                              static_cast<int>(ansi.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()),
                      wide.data(), n);
  // Two byte sequences for one character (code page 932 has such pairs) would restore into
  // the same file: only the one that converts back to itself is that character.
  BOOL usedDefault = FALSE;
  int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr,
                              &usedDefault);
  if (m != static_cast<int>(ansi.size()) || usedDefault) return false;
  std::string back(static_cast<std::size_t>(m), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n, back.data(), m, nullptr,
                      &usedDefault);
  if (usedDefault || back != ansi) return false;
  utf8 = Narrow(wide);
  return true;
}

bool Utf8ToAnsiExact(std::string_view utf8, std::string& ansi) {
  ansi.clear();
  if (utf8.empty()) return true;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  ansi = Utf8ToAnsi(utf8);
  // A substitute or a best-fit look-alike does not convert back to what was there: the name
  // is exact only when the whole string comes back unchanged.
  int m = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                              static_cast<int>(ansi.size()), nullptr, 0);
  if (m != n) return false;
  std::wstring back(static_cast<std::size_t>(m), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()),
                      back.data(), m);
  return back == wide;
}

int AnsiCodePage() {
  return static_cast<int>(GetACP());
}

}  // namespace vek
