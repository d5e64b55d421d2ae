// SPDX-License-Identifier: MIT
#include "restore/recover_hint.h"

#include "platform/process.h"

namespace vek {

// Builds the hint from the folder and archive as command line words; an empty folder adds neither
// a word nor a space, and only a count of 1 takes the singular.
std::string RecoverHint(const std::string& folder, const std::string& archive, int wholeMembers) {
  const std::string words = folder.empty()
                                ? CommandLineWord(archive)
                                : CommandLineWord(folder) + " " + CommandLineWord(archive);
  return "hint: vekcompress AR " + words + " restores the " + std::to_string(wholeMembers) +
         (wholeMembers == 1 ? " whole member" : " whole members") + " after the damage";
}

}  // namespace vek
