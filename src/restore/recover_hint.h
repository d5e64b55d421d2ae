// SPDX-License-Identifier: MIT
// The line that names the recover command after restoring or testing met damage.
#pragma once

#include <string>

namespace vek {

// "hint: vekcompress AR <folder> <archive> restores the <K> whole members after the damage",
// for `wholeMembers` K, each of `folder` and `archive` as a word of the command line
// (CommandLineWord) and the folder left out when it is empty.
std::string RecoverHint(const std::string& folder, const std::string& archive, int wholeMembers);

}  // namespace vek
