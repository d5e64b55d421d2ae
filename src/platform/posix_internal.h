// Shared by the POSIX platform files only.
#pragma once

#include "platform/streams.h"

namespace vek {

// The descriptor behind an open stream, or -1.
int StreamDescriptor(FileHandle handle);

}  // namespace vek
