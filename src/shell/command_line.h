// SPDX-License-Identifier: MIT
// The command line: one text, parsed without touching anything.
#pragma once

#include <string>
#include <string_view>

namespace vek {

struct Command {
  enum class Kind { kNone, kPack, kRestore, kTest, kList, kRecover };
  Kind kind = Kind::kNone;
  std::string folder;
  std::string archiveName;  // all but packing
};

// Parses a command text. A text whose first two characters are exactly "AC" packs the
// argument text (everything after the first space; empty when there is no space or the text
// starts with one). "AD" restores, "AT" tests, "AL" lists and "AR" recovers; for all four an
// argument text
// that holds a space is split at its last space into the folder and the archive name, and one
// word with no space is the archive's path: the folder is its directory part (up to and
// including the last separator; empty when it has none) and the archive name the rest.
// Anything else is kNone.
Command ParseCommandText(std::string_view text);

// The usage text, without a newline.
std::string UsageLine();

// The text of --help: the usage line, each command with an example, the options and the exit
// statuses, each line ending in a newline.
std::string HelpText();
// The text of --help in the Windows programs: the same commands with Windows paths, the Task
// Scheduler and the statuses of Ctrl-C (130) and Ctrl-Break (149), laid out for the
// proportional font of a message box (no columns lined up with spaces).
std::string WindowsHelpText();

}  // namespace vek
