// SPDX-License-Identifier: MIT
// Names on their way to a terminal: control bytes are shown as \xHH, everything else as it is.
#include "format/terminal_text.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(EscapeForTerminalTest, ShowsControlBytesAsHexAndLeavesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"DatabaseArchive.dat", "DatabaseArchive.dat"},
      {"", ""},
      // ESC sequences that would set the window title and clear the screen.
      {"\x1b]0;owned\x07"
       "a.dat",
       "\\x1B]0;owned\\x07a.dat"},
      {"\x1b[2J\x1b[H", "\\x1B[2J\\x1B[H"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1f \x7f~", "\\x01\\x1F \\x7F~"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      // UTF-8 stays, C1 controls (U+009B is a one-character CSI) do not.
      {"caf\xC3\xA9 \xE2\x82\xAC \xE6\x95\xB0", "caf\xC3\xA9 \xE2\x82\xAC \xE6\x95\xB0"},
      {"\xC2\x9B"
       "2J \xC2\x80 \xC2\x9F \xC2\xA0",
       "\\xC2\\x9B2J \\xC2\\x80 \\xC2\\x9F \xC2\xA0"},
      // Bytes that are not UTF-8 pass (the terminal shows a replacement for them).
      {"\xC2", "\xC2"},
      {"\xFF\x9B", "\xFF\x9B"},
      // A backslash cannot be in a stored name, so "\x" in the output is always an escape;
      // one is shown as it stands.
      {"a\\b", "a\\b"},
  };
  for (const auto& [name, shown] : cases)
    EXPECT_EQ(EscapeForTerminal(name), shown) << shown;
}

}  // namespace
}  // namespace vek
