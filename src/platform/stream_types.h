// SPDX-License-Identifier: MIT
// The types that the stream layer and each system's backend share: the stream handle, the
// outcome of a data file's lookup and a file's version.
#pragma once

#include <cstdint>

namespace vek {

// A stream of the stream layer (streams.h); 0 means "no stream".
using FileHandle = std::int32_t;

// How the lookup of a data file ended.
enum class DataFileLookup {
  kOpened,    // a regular file, or a symlink to one, is open for reading
  kAbsent,    // nothing is at the name, or a directory is
  kUnusable,  // something else is: a FIFO, device or socket, a dangling or looping symlink, or
              // a file that cannot be opened (no permission, held by another program)
};

// What tells one version of a file from another: its length, the times the system changes
// with its content or its entry, and its identity (device and inode; on Windows the volume and
// the file index). Times are in the system's own units; Windows keeps no change time (0).
struct FileVersion {
  std::int64_t size = -1;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileVersion&) const = default;
  bool SameFile(const FileVersion& other) const {
    return device == other.device && index == other.index;
  }
};

}  // namespace vek
