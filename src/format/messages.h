// SPDX-License-Identifier: MIT
// The program's fixed messages about packing and restoring, each written once. The texts are
// shown exactly as they stand, misspellings included: users and scripts match on them. Where a
// message is followed by a value (a path, a status), the value comes right after the text.
#pragma once

namespace vek {

// A name field reached FileNameLimit bytes without its zero byte.
inline constexpr const char* kFilenameOverrun = "filename overrun";

// A data file could not be read to its end while it was packed.
inline constexpr const char* kInputReadError = "Error reading archive input file.";
// The detail after kInputReadError for a data file that changed every time it was read.
inline constexpr const char* kChangedWhilePacked = "changed while it was packed";
// A block could not be compressed; the codec's status follows in decimal.
inline constexpr const char* kCompressErrorPrefix = "Error compressing archive. Returned ";
// The archive could not take a member's bytes, or could not be completed and stored.
inline constexpr const char* kArchiveWriteError = "Error writing compressed archive.";
// The day's archive could not be created; its path follows.
inline constexpr const char* kArchiveCreateErrorPrefix = "Couldn't open the archive ";

// The archive to restore could not be opened.
inline constexpr const char* kArchiveOpenError = "fopen failed";
// A member's marker is neither of the two markers.
inline constexpr const char* kArchiveCorrupted = "The achive file is corrupted and cannot be read.";
// A member's output file could not be created.
inline constexpr const char* kOutputOpenError = "Can't open archive file";
// A member could not be read, inflated or written out whole.
inline constexpr const char* kArchiveReadError = "Error reading archive file";
// Shown once after the message of the member that stopped a restore.
inline constexpr const char* kMemberFailed = "UnCompressStreamIntoFiles failed";

}  // namespace vek
