// SPDX-License-Identifier: MIT
// Windows' own reading of the names in a path. Shared by the platform's Windows files only.
#pragma once

#include <string>

namespace vek {

// True when Windows would take `path` for a device rather than a file: it is in the device
// namespace ("\\.\COM1", "\\?\" without a drive or share) or its last part is a device name
// ("COM1", "aux.z", "NUL .txt", "COM1:"), the names that CanNameFileIn refuses for the same
// reason. A folder on the way named like a device ("C:\aux\x.z") is an ordinary folder.
bool PathNamesDevice(const std::string& path);

}  // namespace vek
