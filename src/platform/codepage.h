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
// The ANSI code page's number (1252 outside Windows).
int AnsiCodePage();

}  // namespace vek
