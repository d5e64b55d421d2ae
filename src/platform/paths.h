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

// The directory part of `path`, with its trailing separator: "a/b/c" gives "a/b/", and a
// path without a separator gives "" (the current directory).
inline std::string DirectoryOf(const std::string& path) {
  return path.substr(0, LastPartStart(path, IsPathSeparator<char>));
}

// The part of `path` after its directory part: "a/b/c" gives "c", and "a/b/" gives "".
inline std::string FileNameOf(const std::string& path) {
  return path.substr(LastPartStart(path, IsPathSeparator<char>));
}

// True when `path` names the same file whatever folder it is read from: on Windows a path
// that starts with a separator ("\\server\share\", "\\?\", "\x") or with a drive and a
// separator ("X:\", "X:/"); elsewhere a path that starts with '/'. "X:x" is relative to that
// drive's current directory, so it is not absolute.
inline bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsPathSeparator(path[0])) return true;
#if defined(_WIN32)
  const bool drive = path.size() >= 3 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive && IsPathSeparator(path[2]);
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
