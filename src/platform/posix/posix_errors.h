// SPDX-License-Identifier: MIT
// What the POSIX backend makes of the system's error numbers, as pure functions so that each
// rule can be checked for every error without making the system fail. Shared by the
// platform's own files and their tests only.
#pragma once

#include "platform/native/native_files.h"

namespace vek::native {

// The call of a folder sync that failed: opening the folder, or syncing it.
enum class DirectorySyncStep { kOpen, kSync };

// What the error number `error` at `step` means for SyncDirectory: kUnsupported when the file
// system or the folder offers no sync of its entries, kFailed when it does and the entries
// may not have reached storage.
SyncResult DirectorySyncResultFor(DirectorySyncStep step, int error);

}  // namespace vek::native
