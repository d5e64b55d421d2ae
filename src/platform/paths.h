// SPDX-License-Identifier: MIT
// Paths as the program reads them: which characters separate folders, and where a path's last
// part begins. The same on every system but for the separator itself.
#pragma once

#include <cstddef>
#include <string>

namespace vek {

// The separator that joins a folder and a file name.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for a character that ends a folder in a path: '/', and on Windows '\\' too. Takes a
// narrow or a wide character.
template <typename Char>
constexpr bool IsPathSeparator(Char c) {
  return c == static_cast<Char>('/') || c == static_cast<Char>(kPathSeparator);
}

// True for a character that ends a folder on either system, whichever this one is. A stored
// member name is split at both, so it never holds a separator of either system.
constexpr bool IsSeparatorOnAnySystem(char c) {
  return c == '/' || c == '\\';
}

// Where the last part of `path` begins: just after the last character for which
// `isSeparator` holds, or 0 when none does.
template <typename IsSeparator>
std::size_t LastPartStart(const std::string& path, IsSeparator isSeparator) {
  for (std::size_t at = path.size(); at > 0; --at) {
    if (isSeparator(path[at - 1])) return at;
  }
  return 0;
}

// True when `path` begins with a drive letter and a colon ("X:"), which on Windows names that
// drive's current directory when no separator follows.
inline bool StartsWithDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Where the last part of `path` begins on this system: after its last separator, and on
// Windows after "X:" in a path with none ("X:name" is the name in X:'s current directory).
inline std::size_t PathLastPartStart(const std::string& path) {
  const std::size_t at = LastPartStart(path, IsPathSeparator<char>);
#if defined(_WIN32)
  if (at == 0 && StartsWithDrive(path)) return 2;
#endif
  return at;
}

// The directory part of `path`, with its trailing separator: "a/b/c" gives "a/b/", a path
// without a separator gives "" (the current directory), and on Windows "X:c" gives "X:".
inline std::string DirectoryOf(const std::string& path) {
  return path.substr(0, PathLastPartStart(path));
}

// The part of `path` after its directory part: "a/b/c" gives "c", "a/b/" gives "" and on
// Windows "X:c" gives "c".
inline std::string FileNameOf(const std::string& path) {
  return path.substr(PathLastPartStart(path));
}

// True when `path` names the same file whatever folder it is read from: on Windows a path
// that starts with a separator ("\\server\share\", "\\?\", "\x") or with a drive and a
// separator ("X:\", "X:/"); elsewhere a path that starts with '/'. "X:x" is relative to that
// drive's current directory, so it is not absolute.
inline bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsPathSeparator(path[0])) return true;
#if defined(_WIN32)
  return StartsWithDrive(path) && path.size() >= 3 && IsPathSeparator(path[2]);
#else
  return false;
#endif
}

// The path of the archive a reading command opens: `archiveName` as it stands when it is an
// absolute path, otherwise `archiveName` joined to the folder text with no separator.
inline std::string ArchivePathOf(const std::string& folder, const std::string& archiveName) {
  return IsAbsolutePath(archiveName) ? archiveName : folder + archiveName;
}

}  // namespace vek
