// SPDX-License-Identifier: MIT
// The stream layer's side of the test seam (stream_faults.h): each call of a kind is counted
// here and asks whether a test made it one that must fail. Shared by the platform's own files
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/native/native_files.h"
#include "platform/stream_faults.h"

namespace vek::seam {

enum class Call { kOpen, kRead, kWrite };
// Counts one open, read or write call; the fault a test injected for it, if any.
std::optional<StreamFault> NextCall(Call call);
// Counts one sync of a file's data or of a directory; the fault injected for it, if any.
std::optional<SyncFault> NextSync();
// Counts one truncate; true when a test made it fail.
bool NextTruncateFails();
// Calls the hook a test set with SetReadHook, if any, with the number the coming read call
// will get.
void RunReadHook();
// Runs, once, the hook a test set with SetCreateHook, if any.
void RunCreateHook(const std::string& path);
// Runs, once, the hook a test set with SetCommitHook, if any.
void RunCommitHook();

}  // namespace vek::seam

namespace vek::native {
// TryLockExclusive through the test seam's lock faults.
LockResult LockExclusiveThroughSeam(Native n);
}  // namespace vek::native

namespace vek {
// native::SyncDirectory through the test seam's sync faults: false only when the directory
// could not be synced on a file system that can sync directories.
bool SyncDirectoryEntries(const std::string& dir);
}  // namespace vek
