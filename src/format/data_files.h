// SPDX-License-Identifier: MIT
// The names of the data files: the only names the pack stores, so that any other name in an
// archive is damage.
#pragma once

#include <string>
#include <vector>

namespace vek {

// The thirteen data files' names in the order the pack stores them.
const std::vector<std::string>& DataFileNames();

// True when `name` is one of DataFileNames(), byte for byte.
bool IsDataFileName(const std::string& name);

// The one data file name that `name` (UTF-8) differs from in exactly one character, the
// same number of characters in both; "" when no data name or more than one does.
std::string DataFileNameOneOff(const std::string& name);

}  // namespace vek
