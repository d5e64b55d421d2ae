// SPDX-License-Identifier: MIT
// Member names: taking a name from a path, and writing and reading the name field.
#pragma once

#include <string>

#include "platform/streams.h"

namespace vek {

// The characters after the last '/' or '\' of `path`; for a path that holds neither and
// starts with a drive ("X:name", a file of that drive's current directory) the characters
// after the colon; otherwise the whole path. A path ending in a separator gives "". Splitting
// at both means a stored name never holds a separator of either system.
std::string GetFileName(const std::string& path);

// True when `name` can be stored as itself: the archive's code page holds every character of
// it exactly, so the name restores unchanged on any system. Shows nothing.
bool CanStoreFileName(const std::string& name);
// Why CanStoreFileName refused a name, for the line after the notice: "name cannot be stored
// in Windows-1252" (or the code page's number where the archive's is another).
std::string UnstorableNameReason();

// Writes `name` in the archive's code page followed by one zero byte, in one write call.
// True only when every byte was written. Shows nothing. A character the code page lacks is
// written as '?'; callers that must store the name exactly check CanStoreFileName first.
bool WriteFileName(FileHandle handle, const std::string& name);

// Why ReadFileName gave no name.
enum class NameFieldStatus {
  kNone,           // the field was read whole (an empty field gives "")
  kEnded,          // the stream ended (or failed) inside the field
  kOverrun,        // no zero byte came within FileNameLimit bytes
  kNotInCodePage,  // the bytes are not exactly a text of the code page (AnsiToUtf8Exact)
};

// Reads a name field one byte at a time and returns the name as UTF-8, converted from the
// code page as a whole (so a double-byte character is never split). Returns "" with `status`
// saying why when the stream ends (or fails) inside the name, when no zero byte comes within
// FileNameLimit bytes, and when its bytes are not exactly a text of the code page, which no
// file could be restored under as itself; "" with kNone for an empty field. Shows nothing, so
// a caller reading ahead can show kFilenameOverrun when its turn comes.
std::string ReadFileName(FileHandle handle, NameFieldStatus& status);

// The detail for a name that is not exactly a text of the code page: "the name is not valid
// in code page N".
std::string NotInCodePageReason();

// True for a name that can only mean a file of its own inside the restore folder: no '/', '\'
// or ':', neither "." nor "..", and not a name of the program's temporary files, which a later
// run's cleanup would remove. (An empty name is not plain.)
bool IsPlainFileName(const std::string& name);

}  // namespace vek
