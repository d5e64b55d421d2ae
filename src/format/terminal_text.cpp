// SPDX-License-Identifier: MIT
#include "format/terminal_text.h"

namespace vek {
namespace {

// ESC, byte 0x1B, becomes the four characters \x1B.
void AppendEscaped(std::string& out, unsigned char byte) {
  constexpr const char* kHex = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string EscapeForTerminal(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    // Past the end this is 0, so a final 0xC2 is copied as it is.
    auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      AppendEscaped(out, byte);
      AppendEscaped(out, next);
      // Skips the second byte, which is 0x80 or above and would otherwise be copied raw after its
      // escape.
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace vek
