// SPDX-License-Identifier: MIT
// Member names in the system's ANSI code page, with its substitute character for what it
// lacks, both ways.
#include "platform/codepage.h"
#include "platform/windows/windows_text.h"

namespace vek {

namespace {

// `bytes` in code page `codePage` as UTF-16 into `wide`. False when a byte sequence is not a
// character of that code page (a lone lead byte, a lead byte before a byte that cannot follow
// it, a byte the code page leaves undefined, invalid UTF-8): nothing becomes a substitute
// character. An empty `bytes` gives an empty `wide`.
bool ToUtf16Exactly(UINT codePage, std::string_view bytes, std::wstring& wide) {
  wide.clear();
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.assign(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n) !=
      n) {
    wide.clear();
    return false;
  }
  return true;
}

// `wide` in code page `codePage` into `bytes`. False when a character has no byte sequence of
// its own there (it would become the substitute character or a best-fit look-alike). UTF-8
// takes only WC_ERR_INVALID_CHARS and no substitute flag; every other code page is asked not
// to fit and to say whether it substituted.
bool FromUtf16Exactly(UINT codePage, const std::wstring& wide, std::string& bytes) {
  bytes.clear();
  if (wide.empty()) return true;
  const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  BOOL* substituted = utf8 ? nullptr : &usedDefault;
  int m = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, substituted);
  if (m <= 0 || usedDefault) return false;
  bytes.assign(static_cast<std::size_t>(m), '\0');
  if (WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), m, nullptr,
                          substituted) != m ||
      usedDefault) {
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace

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
  std::wstring wide;
  if (!ToUtf16Exactly(CP_ACP, ansi, wide)) return false;
  // Two byte sequences for one character (code page 932 has such pairs) would restore into
  // the same file: only the one that converts back to itself is that character.
  std::string back;
  if (!FromUtf16Exactly(CP_ACP, wide, back) || back != ansi) return false;
  utf8 = Narrow(wide);
  return true;
}

bool Utf8ToAnsiExact(std::string_view utf8, std::string& ansi) {
  ansi.clear();
  if (utf8.empty()) return true;
  std::wstring wide;
  if (!ToUtf16Exactly(CP_UTF8, utf8, wide)) return false;
  ansi = Utf8ToAnsi(utf8);
  // A substitute or a best-fit look-alike does not convert back to what was there: the name
  // is exact only when the whole string comes back unchanged.
  std::wstring back;
  if (!ToUtf16Exactly(CP_ACP, ansi, back)) return false;
  return back == wide;
}

int AnsiCodePage() {
  return static_cast<int>(GetACP());
}

}  // namespace vek
