// SPDX-License-Identifier: MIT
// What the program says about itself: its version and the codec it was built with.
#pragma once

#include <string>

namespace vek {

// The program's version, as the build set it ("1.0.0").
const char* ProgramVersion();

// The text of --version: "vekcompress <version>" on the first line, then the block codec
// ("block codec: libdeflate" or "block codec: zlib"), each line ending in a newline.
std::string VersionText();

}  // namespace vek
