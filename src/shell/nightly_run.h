// SPDX-License-Identifier: MIT
// Running the nightly job from its words and environment to the exit status.
#pragma once

#include <string>
#include <vector>

#include "nightly/nightly_options.h"

namespace vek {

// Where the job's output goes: stdout's text and stderr's text, each whole lines.
struct NightlyStreams {
  std::function<void(const std::string& text)> out;
  std::function<void(const std::string& text)> err;
};

// Parses `words` with `environment`, runs the night on `threads` workers and returns the exit
// status: 2 for a wrong command line (its reason and the usage line on stderr), 0 after the
// help text; otherwise 128 + the signal's number when a signal stopped the night, 1 when
// another night held the folder, the pack's status when the pack failed, 1 when a copy, a test,
// a removal or a record failed, else 0. Every line on stderr starts with the program's name
// ("vekcompress-nightly: " for the job's own, "vekcompress: " for the pack's and the tests'),
// has its names escaped for the terminal and, under systemd, starts with its priority: "<3>"
// for what went wrong, "<4>" for a name that does not count. With -v or under systemd a night
// that stored its archive says on stdout what it stored and kept. `lockWaitMilliseconds` is
// the bound of the wait for another night on the same folder.
int RunNightlyWords(const std::vector<std::string>& words, const EnvironmentLookup& environment,
                    int threads, const NightlyStreams& streams, int lockWaitMilliseconds);

}  // namespace vek
