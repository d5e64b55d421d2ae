// Conversions between the program's UTF-8 texts and the single-byte code page in which
// member names are stored. Windows-1252 stands for the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// Converts UTF-8 to Windows-1252. Every character the code page lacks, and every byte of
// invalid UTF-8, becomes '?', the code page's substitute character.
std::string Utf8ToAnsi(std::string_view utf8);
// Converts one Windows-1252 byte to its character, as UTF-8. The five bytes the code page
// leaves undefined (81 8D 8F 90 9D) become U+0081, U+008D, U+008F, U+0090 and U+009D.
std::string AnsiByteToUtf8(unsigned char byte);
// The code page member names are stored in: 1252 here, the system's ANSI code page on Windows.
int AnsiCodePage();
// Converts a whole Windows-1252 text to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace vek
