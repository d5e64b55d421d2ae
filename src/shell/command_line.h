// SPDX-License-Identifier: MIT
// The command line: one text, parsed without touching anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Parses the argument words as the system handed them over (argv[1..]). One or two words
// after a first word of no space that names "AD", "AT", "AL" or "AR" are used as given: one
// word is the archive's path, divided as ParseCommandText divides one word, and two are the
// folder and the archive name, spaces and all. Any other words are joined with single spaces
// and parsed by ParseCommandText.
Command ParseCommandWords(const std::vector<std::string>& words);

// Why a command text that is not empty cannot run, for a usage error, or "" when it can:
// "unknown command '<word>'; try --help" for a text that names no command (its first word as
// it stands), or "missing archive after <command>; try --help" for a reading command without
// an archive name.
std::string UsageErrorText(std::string_view text, const Command& command);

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
