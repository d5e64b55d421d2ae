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
// Converts one ANSI byte to its character, as UTF-8. In Windows-1252 the five bytes the code
// page leaves undefined (81 8D 8F 90 9D) become U+0081, U+008D, U+008F, U+0090 and U+009D.
std::string AnsiByteToUtf8(unsigned char byte);
// Converts a whole ANSI text to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// The ANSI code page's number (1252 outside Windows).
int AnsiCodePage();

}  // namespace vek
