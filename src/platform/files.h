// File-system queries, dates, and safe replacement of a file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/streams.h"

namespace vek {

// Today's local date as "yyyymmdd".
std::string LocalDateYmd();
// Removes the file at `path` (taken literally). False if it could not be removed.
bool DeleteFile(const std::string& path);
// Sets `length` to the size of the file at `path`. False when there is no such file, when
// it is a directory, or when the query fails for any other reason.
bool QueryFileLength(const std::string& path, std::int64_t& length);
// True when `path` itself is a directory; a symlink is not followed.
bool IsDirectory(const std::string& path);
// True when a file named `name` could be created in directory `dir` ("" is the current
// directory) as far as its name goes: it fits the system's length limit and, on Windows, holds
// none of the characters and is none of the device names that Windows refuses or redirects.
bool CanNameFileIn(const std::string& dir, const std::string& name);
// True when a file could be created at `path` as far as the path's text goes: its last part
// passes CanNameFileIn and, on Windows, no folder on the way holds a character Windows refuses
// or is a device name. A drive ("C:"), a share ("\\server\share\") and the "\\?\" prefix
// are taken as they are. Says nothing about whether the folders exist.
bool CanNamePath(const std::string& path);
// True when the file at `path` is marked read-only, which on Windows keeps it from being
// replaced. Always false elsewhere, where replacing a file depends on its folder only.
bool IsReadOnlyFile(const std::string& path);
// The directory part of `path`, with its trailing separator: "a/b/c" gives "a/b/", and a
// path without a separator gives "" (the current directory). On Windows '\\' separates too.
std::string DirectoryOf(const std::string& path);
// The separator that joins a folder and a restored member's name.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif
// True for a character that ends a folder in a path: '/', and on Windows '\\' too.
inline constexpr bool IsPathSeparator(char c) {
  return c == '/' || c == kPathSeparator;
}

// A new file that is written beside `target` and takes its place only when Commit succeeds.
// The file is created exclusively in the target's directory under a name of fixed length
// (".vekcompress-<12 hex digits>.tmp"), so it never collides with an existing file, never
// looks like an archive and does not grow with the target's name. It stays locked while this
// object owns it, which tells a later run that it is not stale. Until Commit succeeds the
// target is untouched; on every other path the temporary file is closed and removed.
class PendingFile {
 public:
  enum class Mode {
    kFresh,           // the result gets the permissions of a plain create
    kKeepTargetMode,  // a regular file being replaced passes its permission bits on
  };
  PendingFile(std::string target, Mode mode);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The open stream for writing, or 0 when the file could not be created.
  FileHandle handle() const { return handle_; }
  const std::string& temporaryPath() const { return tempPath_; }
  // Syncs the data, closes the stream and renames the file over the target (a symlink at
  // the target is replaced, not followed), then syncs the directory. False on any failure;
  // the temporary file is then removed and the target left as it was.
  bool Commit();
  // Closes and removes the temporary file now.
  void Discard();

 private:
  std::string target_;
  std::string tempPath_;
  Mode mode_;
  FileHandle handle_ = 0;
};

// The prefix of every temporary file the program creates; lets tests find leftovers.
inline constexpr const char* kTemporaryPrefix = ".vekcompress-";

// Removes the temporary files in `dir` ("" is the current directory) that a killed run left
// behind. A running program holds a lock on each temporary file it writes, so only files that
// no live process owns are removed.
void RemoveStaleTemporaryFiles(const std::string& dir);

}  // namespace vek
