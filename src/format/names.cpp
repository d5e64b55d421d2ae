// SPDX-License-Identifier: MIT
#include "format/names.h"

#include <algorithm>

#include "format/archive_constants.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vek {

std::string GetFileName(const std::string& path) {
  const std::size_t cut = LastPartStart(path, IsSeparatorOnAnySystem);
  // A cut of 0 leaves two cases, a bare name or one with a drive prefix.
  if (cut > 0) return path.substr(cut);
  // "X:name" is a file of drive X:'s current directory.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // "C:a.dat" gives "a.dat", and "C:" alone gives "".
  return drive ? path.substr(2) : path;
}

bool CanStoreFileName(const std::string& name) {
  std::string ansi;
  return Utf8ToAnsiExact(name, ansi);
}

std::string UnstorableNameReason() {
  const int page = AnsiCodePage();
  return "name cannot be stored in " +
         (page == 1252 ? std::string("Windows-1252") : "code page " + std::to_string(page));
}

bool WriteFileName(FileHandle handle, const std::string& name) {
  std::string field = Utf8ToAnsi(name);
  field += '\0';
  // The count includes the zero byte, so an empty name still writes one byte.
  auto size = static_cast<std::int32_t>(field.size());
  return do_fwrite(field.data(), 1, size, handle) == size;
}

std::string ReadFileName(FileHandle handle, NameFieldStatus& status) {
  status = NameFieldStatus::kNone;
  std::string field;
  // Runs one step past the limit: a zero as byte 512 still ends a 511-byte name, while an overrun
  // is reported only after byte 513 has been read. A stream that stops after 512 nonzero bytes
  // therefore gives kEnded, not kOverrun.
  for (int k = 1; k <= FileNameLimit + 1; ++k) {
    char byte = 0;
    if (do_fread(&byte, 1, 1, handle) <= 0) {
      status = NameFieldStatus::kEnded;
      return std::string();
    }
    if (k > FileNameLimit) break;
    if (byte == 0) {
      std::string name;
      // Converted only once the zero byte is found, since a single byte may be half a character.
      if (AnsiToUtf8Exact(field, name)) return name;
      status = NameFieldStatus::kNotInCodePage;
      return std::string();
    }
    field += byte;
  }
  status = NameFieldStatus::kOverrun;
  return std::string();
}

std::string NotInCodePageReason() {
  return "the name is not valid in code page " + std::to_string(AnsiCodePage());
}

bool IsPlainFileName(const std::string& name) {
  // The colon is refused along with the separators because "X:name" would leave the restore folder
  // for another drive.
  return !name.empty() && name != "." && name != ".." &&
         std::none_of(name.begin(), name.end(),
                      [](char c) { return c == ':' || IsSeparatorOnAnySystem(c); }) &&
         !IsTemporaryName(name);
}

}  // namespace vek
