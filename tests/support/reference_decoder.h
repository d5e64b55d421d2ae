// SPDX-License-Identifier: MIT
// The reference decoder: a straightforward reading of an archive held in memory, written apart
// from the program's reader and shared by the tests and the fuzz targets, so that there is one
// second opinion of the format rather than several. It says which members restoring must bring
// back, where and why it must stop, and which messages it must show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vek::reference {

using Bytes = std::vector<unsigned char>;

struct Member {
  bool last = false;
  std::string name;      // as stored (code-page bytes)
  std::string fileName;  // as restoring names the file (UTF-8)
  Bytes content;         // empty when the data was not inflated
  std::vector<std::int32_t> rawLengths;
  bool endMarker = false;        // the block run ended with the end marker
  std::int64_t storedBytes = 0;  // from the marker to the member's last byte
};

// Why the walk stopped.
enum class Stop {
  kSound,         // the member marked last ended cleanly
  kNoLastMember,  // the archive ended right where a marker belongs (an empty one too)
  kReadError,     // a cut-off field, a bad length, a name that is not plain, or bad data
  kCorrupt,       // a marker that is neither of the two
  kOverrun,       // a name without its zero byte within the name limit
  kCantOpen,      // a name longer than `nameMax` bytes, an earlier member's name, the archive's
                  // or the lock file's name, or a member with no folder to go to
};

struct Options {
  // Inflate every block and check it against its raw length; false skips the data, as a
  // listing does, and sees only the damage outside it.
  bool inflate = true;
  // The longest file name (UTF-8 bytes) the restore folder takes.
  std::size_t nameMax = std::numeric_limits<std::size_t>::max();
  // The restore folder is not there: the first member whose name passes stops the walk.
  bool folderMissing = false;
  // The archive's own name, when it lies in the folder the members go to: a member of that
  // name would replace it and is refused.
  std::string archiveName;
};

struct Decoded {
  std::vector<Member> members;  // the members that ended cleanly, in archive order
  Stop stop = Stop::kSound;
  std::size_t at = 0;  // the offset of the member at which the walk stopped
  std::string why;     // a few words on what stopped it, for test failures
  // The members (numbered from 1) whose names, as restoring names the files, are none of the
  // data files' names, with those names: each is warned of before its own messages.
  std::vector<std::pair<int, std::string>> warned;
};

Decoded Decode(const unsigned char* data, std::size_t size, const Options& options = {});
inline Decoded Decode(const Bytes& archive, const Options& options = {}) {
  return Decode(archive.data(), archive.size(), options);
}

// True for the names of the thirteen data files the pack stores.
bool IsDataName(const std::string& fileName);
// The one data file name that `fileName` (UTF-8) turns into by changing one of its characters
// (code points), or "" when none does or more than one does.
std::string DataNameOneOff(const std::string& fileName);

// The messages that restoring, testing and listing show for a walk that stopped with `stop`,
// in order (none for kSound).
std::vector<std::string> MessagesFor(Stop stop);

}  // namespace vek::reference
