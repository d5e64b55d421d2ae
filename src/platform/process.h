// SPDX-License-Identifier: MIT
// What the process was started with.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vek {

// The one command text of this process. On Linux the argument words argv[1..] joined with
// single spaces; on Windows the process's own command line after the program's name, as the
// system hands it over (not split into words; quotes mean nothing in it), less the blanks and
// tabs at its end (a redirection or a following command leaves them, and no name on Windows
// ends in one).
std::string ProcessCommandText(int argc, const char* const* argv);
// The argument words argv[1..] as the system handed them over where it hands over words (on
// POSIX); none on Windows, where the command text is all there is.
std::vector<std::string> ProcessCommandWords(int argc, const char* const* argv);

// The argument words of this process after the program's name, as UTF-8: on Linux argv[1..]
// as they are; on Windows the process's own command line split by the rules of the C runtime
// (CommandLineToArgvW), so that names outside the ANSI code page survive.
std::vector<std::string> ProcessArguments(int argc, const char* const* argv);
// The value of the environment variable `name`, or nullopt when it is not set (an empty value
// is set).
std::optional<std::string> EnvironmentValue(const std::string& name);

// `text` as one word of a command line the user types back to the program: on POSIX in single
// quotes where it holds anything but plain path characters; on Windows, whose programs take
// their command line as one text, as it stands.
inline std::string CommandLineWord(const std::string& text) {
#if defined(_WIN32)
  return text;
#else
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._-+:,@%") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

// Puts the process in a known state; call it before anything else runs. On POSIX a closed
// descriptor 0, 1 or 2 is opened read-only on /dev/null (no file the program opens takes its
// place, and a write to it still fails), SIGXFSZ is ignored (a file past ulimit -f is a
// failing write, not the end of the process), SIGPIPE keeps its default (a listing piped into
// a reader that stops early ends quietly), and later threads get a 256 KiB stack. Nothing to
// do on Windows.
void PrepareProcess();

}  // namespace vek
