// SPDX-License-Identifier: MIT
// Texts that reach a terminal: names from an archive or a folder may hold bytes that a
// terminal takes as commands (ESC sequences set the window title or clear the screen).
#pragma once

#include <string>
#include <string_view>

namespace vek {

// `name` as it may be written to a terminal: every byte below 0x20 and 0x7F become "\xHH"
// (two upper-case hex digits), and so do both bytes of a UTF-8 C1 control (U+0080 to U+009F,
// which some terminals obey like ESC sequences). Everything else, valid UTF-8 or not, stays
// as it is. Only for showing a name: files are always created under the name itself.
std::string EscapeForTerminal(std::string_view name);

}  // namespace vek
