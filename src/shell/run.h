// SPDX-License-Identifier: MIT
// Running one command text, from loading the window to the exit status.
#pragma once

#include <string>
#include <vector>

namespace vek {

inline constexpr int kExitOk = 0;      // the command ran and showed no notice
inline constexpr int kExitFailed = 1;  // a notice was shown, or a run-time failure ended it
inline constexpr int kExitUsage = 2;   // empty or unrecognised command text

// Loads the window, runs the command of `text` with `threads` workers, unloads the window and
// returns the exit status. A C++ exception that escapes the command is shown as a notice.
// A stop signal during "AC", "AD" or "AT" ends the command at its next item, removing its
// temporary file and storing nothing, and the status is 128 + the signal's number.
// An empty text prints the usage line on stderr, and one that names no command or a reading
// command without an archive the notice UsageErrorText gives; both exit 2 and touch no file;
// "-h" and "--help" print the help text on stdout, "-V" and "--version" the version text;
// both exit 1 when stdout does not take it.
int RunCommandText(const std::string& text, int threads);
// The same for the process's command line: `text` as ProcessCommandText gives it, and `words`
// as ProcessCommandWords does, which (where there are any) are parsed as ParseCommandWords.
int RunCommandLine(const std::string& text, const std::vector<std::string>& words, int threads);

}  // namespace vek
