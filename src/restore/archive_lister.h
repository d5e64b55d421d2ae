// SPDX-License-Identifier: MIT
// The list command: one line per member, from the headers and length fields alone.
#pragma once

#include <functional>
#include <string>

#include "restore/read_outcome.h"

namespace vek {

// Takes one line of a listing; false when it could not be written, after its own notice.
using ListOutput = std::function<bool(const std::string& line)>;

// Lists the members of ArchivePathOf(folder, archiveName) in archive order, one
// line each through `out`: "<raw bytes>\t<stored bytes>\t<name>\n", where raw bytes is the sum
// of the member's raw lengths, stored bytes its length in the archive from its marker to its
// last byte, and the name as restoring would name the file, shown through EscapeForTerminal
// (control bytes as \xHH).
// Compressed data is skipped (with a seek where the archive can seek, by reading it where it
// cannot), never inflated, so damage inside it goes unseen; every other check of restoring
// applies (markers, name limit, plain names, length ranges, cut-off data, the end of the
// archive) and so do the name rules of the folder's file system, though not the folder's state
// (it need not exist), with restoring's messages, after the lines of the members before the
// damage. With `forTerminal`, a header line comes first and, for a sound archive, a line with
// the totals and the ratio last. A line that `out` refuses ends the listing with its notice
// alone. Running out of memory shows "UnCompressStreamIntoFiles failed" with "out of memory"
// after it. The outcome is ok when the archive was listed to its last member, every line
// written, with the members listed and their raw bytes.
ReadCommandOutcome ListArchive(const std::string& folder, const std::string& archiveName,
                               const ListOutput& out, bool forTerminal);

}  // namespace vek
