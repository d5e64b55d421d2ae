// SPDX-License-Identifier: MIT
#include "shell/version.h"

#include "codec/block_codec.h"

#ifndef VEK_VERSION
#error "VEK_VERSION is set by the build from the project's version"
#endif

namespace vek {

// Builds the version text from the VEK_VERSION macro and the codec name the codec layer reports;
// the macro has one reader here.
const char* ProgramVersion() {
  return VEK_VERSION;
}

std::string VersionText() {
  return std::string("vekcompress ") + ProgramVersion() + "\nblock codec: " + BlockCodecName() +
         "\n";
}

}  // namespace vek
