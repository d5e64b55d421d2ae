// SPDX-License-Identifier: MIT
// Conversions between the program's UTF-8 texts and the single-byte code page in which
// member names are stored: the system's ANSI code page on Windows, and Windows-1252, its
// stand-in, elsewhere. "ANSI" below means that code page.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// Converts UTF-8 to the ANSI code page. Every character the code page lacks, and invalid
// UTF-8, becomes '?', the code page's substitute character.
std::string Utf8ToAnsi(std::string_view utf8);
// Converts UTF-8 to the ANSI code page only when the code page holds every character as
// itself: sets `ansi` and returns true. Returns false when a character would be substituted
// or replaced by a look-alike, or when the UTF-8 is invalid; `ansi` is then unspecified.
bool Utf8ToAnsiExact(std::string_view utf8, std::string& ansi);
// Converts a whole ANSI text to UTF-8. The text is converted as one string, so the two bytes
// of a double-byte code page's character stay together. In Windows-1252 the five bytes the
// code page leaves undefined (81 8D 8F 90 9D) become U+0081, U+008D, U+008F, U+0090 and
// U+009D, so every byte comes back as itself.
std::string AnsiToUtf8(std::string_view ansi);
// Converts a whole ANSI text to UTF-8 only when it is exactly a text of the code page: sets
// `utf8` and returns true when every byte belongs to a character the code page defines (a
// double-byte code page's lead byte needs a valid trail byte after it) and converting the
// result back gives the same bytes, so that no two stored names become one. False otherwise;
// `utf8` is then unspecified. In Windows-1252 every text is exact.
bool AnsiToUtf8Exact(std::string_view ansi, std::string& utf8);
// The ANSI code page's number (1252 outside Windows).
int AnsiCodePage();

}  // namespace vek
