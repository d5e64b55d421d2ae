// Reading one member of an archive back into a file.
#pragma once

#include <string>

#include "platform/status_line.h"
#include "platform/streams.h"

namespace vek {

// The path a member named `name` is restored to: folder + separator + name, or folder + name
// when the folder is empty (the current directory) or already ends in a separator.
std::string RestorePathFor(const std::string& folder, const std::string& name);

// Reads the member at the position of `archive` and writes its file into `folder`.
// `isLast` is set to true as soon as the marker is recognised as LastMemberMarker, and stays
// set if the member then fails; otherwise it is left alone.
//
// Returns true when the member's file was written completely. The file is written to a
// temporary file beside it and takes the place of any file of that name only then; on
// failure nothing is left behind and an existing file stays untouched. Returns false after
// showing one of "The achive file is corrupted and cannot be read.", "Can't open archive
// file" or "Error reading archive file" (after "filename overrun" for an overlong name).
//
// Every block must carry a complete length pair, a compressed length of 1 to CompressCapacity,
// a raw length of 0 to BlockSize and compressed data that inflates to exactly that many bytes.
// `threads` workers inflate blocks in parallel (1: a plain loop on the calling thread); the
// result is the same for every count.
// `status`, when given, is told of the member and of the archive's position after each block.
bool UnCompressStreamIntoFiles(FileHandle archive, const std::string& folder, bool& isLast,
                               int threads = 1, StatusLine* status = nullptr);

}  // namespace vek
