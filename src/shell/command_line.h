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

// Parses a command text by its first two characters, exactly: "AC" packs the argument text
// (everything after the first space; empty when there is none). "AD", "AT", "AL" and "AR"
// split an argument text with a space at its last space into the folder and the archive
// name; one word is the archive's path, its directory part (up to and including the last
// separator) the folder. Anything else is kNone.
Command ParseCommandText(std::string_view text);

// Parses the argument words as the system handed them over (argv[1..]). One or two words
// after a first word of no space that names "AD", "AT", "AL" or "AR" are used as given: one
// word is the archive's path, divided as ParseCommandText divides one word, and two are the
// folder and the archive name, spaces and all. Any other words are joined with single spaces
// and parsed by ParseCommandText.
Command ParseCommandWords(const std::vector<std::string>& words);

// Why a command text that is not empty cannot run, for a usage error, or "" when it can:
// kUnknownCommandPrefix for a text that names no command (with its first word as it stands),
// or kMissingArchivePrefix for a reading command without an archive name.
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
