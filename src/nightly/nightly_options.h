// SPDX-License-Identifier: MIT
// The nightly job's command line and environment, parsed without touching anything.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// What one night is asked to do.
struct NightlyOptions {
  std::string folder;    // the data folder, ending in a separator
  std::string copyTo;    // the copy folder, ending in a separator; empty: no copy
  int keep = 14;         // sound, complete archives kept in each folder
  bool verbose = false;  // the line on success (-v, or under systemd)
  bool journal = false;  // stderr goes to the journal: each line carries its priority
};

inline constexpr int kNightlyDefaultKeep = 14;
inline constexpr int kNightlyMostKept = 9999;

// The value of an environment variable, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct NightlyCommand {
  enum class Kind { kRun, kHelp, kUsage };
  Kind kind = Kind::kUsage;
  NightlyOptions options;
  // For kUsage: what was wrong, shown before the usage line; empty for a wrong number of
  // folders, which the usage line alone answers.
  std::string usageError;
  bool journal = false;  // as options.journal, for the usage lines too
};

// Parses the argument words (after the program's name) with `environment` as getopts parses
// "hvk:c:": options first, bundled or not, then exactly one FOLDER. "--help" as the first word
// and -h anywhere among the options ask for help. -k (else VEKCOMPRESS_KEEP) is decimal digits
// only, read as decimal, from 1 to 9999; -c (else VEKCOMPRESS_COPY_TO) may not be empty when
// given and may not be the folder itself; JOURNAL_STREAM set turns on the journal's priorities
// and the line on success. A folder without a final separator gets one.
NightlyCommand ParseNightlyCommand(const std::vector<std::string>& words,
                                   const EnvironmentLookup& environment);

// "usage: vekcompress-nightly [-v] [-k N] [-c DIR] FOLDER", without a newline.
std::string NightlyUsageLine();
// The text of --help, each line ending in a newline.
std::string NightlyHelpText();

}  // namespace vek
