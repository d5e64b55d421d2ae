// SPDX-License-Identifier: MIT
// Names of the program's temporary files. Shared by the platform's own files only.
#pragma once

#include <string>

namespace vek {

// A fresh name: kTemporaryPrefix, 12 random hex digits, ".tmp".
std::string NewTemporaryName();

}  // namespace vek
