// SPDX-License-Identifier: MIT
// File-system queries, dates and safe replacement on Windows.
#include "platform/files.h"
#include "platform/native/native_files.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace vek {

std::string native::LocalDate() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[48];
  std::snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

bool QueryFileLength(const std::string& path, std::int64_t& length) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  length = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
  return true;
}

bool IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSymbolicLink(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {

// The full path the system makes of `path` (from the current directory, or a drive's); false
// when it cannot.
bool FullPath(const std::wstring& path, std::wstring& full) {
  DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return false;
  full.assign(need, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return false;
  full.resize(got);
  return true;
}

bool HasRefusedCharacter(const std::wstring& part) {
  for (wchar_t c : part) {
    if (c < 32 || wcschr(L"<>:\"/\\|?*", c) != nullptr) return true;
  }
  return false;
}

// "NUL", "COM1.dat", "NUL .txt", "COM1:" and the like name devices, not files: Windows looks
// at the part before the first dot or colon, less any spaces and dots it ends in, whatever
// follows.
bool IsDeviceName(const std::wstring& part) {
  std::wstring stem = part.substr(0, part.find_first_of(L".:"));
  while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.'))
    stem.pop_back();
  for (wchar_t& c : stem)
    c = static_cast<wchar_t>(towupper(c));
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* d : kDevices) {
    if (stem == d) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and the superscript one, two and three as well.
  return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
         ((stem[3] >= L'0' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' ||
          stem[3] == L'\u00B3');
}

// The length of the root that starts `path`: "\\?\" with what follows it, a drive ("C:" or
// "C:\"), a share ("\\server\share\") or a leading separator; 0 for a relative path. Sets
// `literal` for the "\\?\" form, in which Windows takes every part as it stands.
std::size_t RootLength(const std::wstring& path, bool& literal) {
  std::size_t at = 0;
  literal = path.compare(0, 4, L"\\\\?\\") == 0;
  if (literal) {
    at = 4;
    if (path.compare(at, 4, L"UNC\\") == 0) {
      at += 4;
      for (int part = 0; part < 2 && at < path.size(); ++part) {  // server and share
        while (at < path.size() && path[at] != L'\\')
          ++at;
        if (at < path.size()) ++at;
      }
      return at;
    }
  } else if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !IsPathSeparator(path[at]))
        ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  if (path.size() >= at + 2 && path[at + 1] == L':' && iswalpha(path[at])) at += 2;
  if (at < path.size() && IsPathSeparator(path[at])) ++at;
  return at;
}

}  // namespace

bool IsExistingFolder(const std::string& dir) {
  DWORD a = GetFileAttributesW(dir.empty() ? L"." : Widen(dir).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FolderNameRules QueryFolderNameRules(const std::string& dir) {
  FolderNameRules rules;
  // The volume that holds the folder ("C:\", "\\server\share\", a mounted folder) states the
  // longest name its file system takes, in UTF-16 units.
  const std::wstring wide = dir.empty() ? std::wstring(L".") : Widen(dir);
  std::wstring root(std::max<std::size_t>(wide.size() + 2, MAX_PATH), L'\0');
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return rules;
  }
  // Asked through a handle of the volume's root: the same answer as GetVolumeInformationW,
  // without that call's reading of the volume's label, which needs more access.
  HANDLE h = CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return rules;
  DWORD longest = 0;
  DWORD flags = 0;
  if (GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, &longest, &flags, nullptr, 0) &&
      longest > 0) {
    rules.maxLength = longest;
  }
  CloseHandle(h);
  return rules;
}

bool NameFitsFolder(const std::string& name, const FolderNameRules& rules) {
  std::wstring wide = Widen(name);
  return !wide.empty() && wide.size() <= rules.maxLength && wide.back() != L' ' &&
         wide.back() != L'.' && !HasRefusedCharacter(wide) && !IsDeviceName(wide);
}

bool CanNameFileIn(const std::string& dir, const std::string& name) {
  return NameFitsFolder(name, QueryFolderNameRules(dir));
}

bool CanNamePath(const std::string& path) {
  std::wstring wide = Widen(path);
  bool literal = false;
  std::size_t at = RootLength(wide, literal);
  for (;;) {
    std::size_t end = at;
    while (end < wide.size() && !IsPathSeparator(wide[end]))
      ++end;
    if (end == wide.size()) return CanNameFileIn(std::string(), Narrow(wide.substr(at)));
    std::wstring folder = wide.substr(at, end - at);
    // Outside the literal form Windows folds empty, "." and ".." parts away itself.
    bool folded = !literal && (folder.empty() || folder == L"." || folder == L"..");
    // A folder named like a device ("aux", "com1") is an ordinary folder: Windows takes only
    // the last part of a path for a device.
    if (!folded &&
        (folder.empty() || HasRefusedCharacter(folder) || (literal && wide[end] == L'/'))) {
      return false;
    }
    at = end + 1;
  }
}

bool PathNamesDevice(const std::string& path) {
  std::wstring wide = Widen(path);
  bool literal = false;
  std::size_t at = RootLength(wide, literal);
  // "\\.\" and "\\?\" followed by anything but a drive or "UNC\" reach devices directly.
  if (wide.size() >= 4 && IsPathSeparator(wide[0]) && IsPathSeparator(wide[1]) &&
      (wide[2] == L'.' || wide[2] == L'?') && IsPathSeparator(wide[3])) {
    bool drive = wide.size() >= 6 && iswalpha(wide[4]) && wide[5] == L':';
    if (!drive && wide.compare(4, 4, L"UNC\\") != 0) return true;
  }
  // Only the last part names a device: "C:\aux\x.z" is a file in a folder named aux.
  std::size_t last = wide.size();
  while (last > at && !IsPathSeparator(wide[last - 1]))
    --last;
  return IsDeviceName(wide.substr(last));
}

bool IsAliasOfOtherEntry(const std::string& path) {
  const std::wstring wide = Widen(path);
  const std::wstring name = Widen(FileNameOf(path));
  // A pattern would find other entries; such a name is refused before it gets here.
  if (name.empty() || name.find_first_of(L"*?") != std::wstring::npos) return false;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(wide.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  // The entry's own name, as Windows compares names (without regard to case); a short name
  // that leads to an entry of another long name is only its alias.
  return CompareStringOrdinal(found.cFileName, -1, name.c_str(), static_cast<int>(name.size()),
                              TRUE) != CSTR_EQUAL;
}

bool IsSameFileName(const std::string& a, const std::string& b) {
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

namespace {

// `name` split at its last dot, upper-cased as short names are.
struct StemAndExtension {
  std::wstring stem;
  std::wstring extension;
  bool manyDots = false;
};
StemAndExtension SplitUpper(const std::wstring& name) {
  StemAndExtension parts;
  const std::size_t dot = name.rfind(L'.');
  parts.stem = name.substr(0, dot);
  if (dot != std::wstring::npos) parts.extension = name.substr(dot + 1);
  parts.manyDots = parts.stem.find(L'.') != std::wstring::npos;
  for (std::wstring* part : {&parts.stem, &parts.extension}) {
    for (wchar_t& c : *part)
      c = static_cast<wchar_t>(towupper(c));
  }
  return parts;
}

// True for a name that needs no alias: at most eight characters, a dot and three, each a
// character an 8.3 name may hold.
bool IsShortName(const StemAndExtension& n) {
  if (n.manyDots || n.stem.empty() || n.stem.size() > 8 || n.extension.size() > 3) return false;
  for (const std::wstring* part : {&n.stem, &n.extension}) {
    for (wchar_t c : *part) {
      if (c <= L' ' || c >= 0x7F || wcschr(L"+,;=[]", c) != nullptr) return false;
    }
  }
  return true;
}

// A long name's stem as its alias starts it: the characters an 8.3 name cannot hold as '_',
// spaces and dots left out (Windows) or taken as '_' too (wine).
std::wstring AliasStemOf(const std::wstring& upperStem, bool spacesKept) {
  std::wstring out;
  for (wchar_t c : upperStem) {
    if ((c == L' ' || c == L'.') && !spacesKept) continue;
    out += (c >= 0x7F || c == L' ' || c == L'.' || wcschr(L"+,;=[]", c) != nullptr) ? L'_' : c;
  }
  return out;
}

}  // namespace

bool MayBeShortNameOf(const std::string& name, const std::string& longName) {
  const StemAndExtension alias = SplitUpper(Widen(name));
  const StemAndExtension full = SplitUpper(Widen(longName));
  const std::size_t tilde = alias.stem.find(L'~');
  if (!IsShortName(alias) || tilde == std::wstring::npos || tilde == 0 || IsShortName(full)) {
    return false;
  }
  // Every way Windows makes an alias keeps the long name's first characters before the '~'
  // (six of them, or two before a hash; wine keeps four) and the first three of its extension.
  if (alias.extension != AliasStemOf(full.extension, false).substr(0, 3)) return false;
  const std::size_t kept = std::min<std::size_t>(tilde, 2);
  for (bool spacesKept : {false, true}) {
    if (AliasStemOf(full.stem, spacesKept).compare(0, kept, alias.stem, 0, kept) == 0) return true;
  }
  return false;
}

std::string ResolveFolderText(const std::string& folder) {
  // "X:" alone or followed by anything but a separator is relative to X:'s current directory.
  const bool relative =
      folder.size() >= 2 && folder[1] == ':' &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
  if (!relative || (folder.size() > 2 && IsPathSeparator(folder[2]))) return folder;
  std::wstring full;
  if (!FullPath(Widen(folder.substr(0, 2)), full)) return folder;
  // Only the drive is resolved: the rest of the text stays a prefix exactly as it was given,
  // trailing dots and spaces included.
  if (full.empty() || !IsPathSeparator(full.back())) full += L'\\';
  return Narrow(full) + folder.substr(2);
}

std::string AbsolutePathOf(const std::string& path) {
  if (IsAbsolutePath(path)) return path;
  std::wstring full;
  return FullPath(Widen(path), full) ? Narrow(full) : path;
}

bool IsReadOnlyFile(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (a & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsLinkOfAnotherUser(const std::string&) {
  return false;
}

bool HasEntry(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace native {

Native CreateTemporary(const std::string& path, bool& nameTaken) {
  // DELETE access lets the file be renamed and removed through this handle; not sharing
  // delete keeps every other process from doing either while it is open. Windows keeps no
  // owner-only bits: the folder's access applies to the file.
  HANDLE h =
      CreateFileW(Widen(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  nameTaken = h == INVALID_HANDLE_VALUE &&
              (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS);
  return N(h);
}

LockResult TryLockExclusive(Native) {
  // The sharing mode the file was created with is its lock: nobody else can open it for
  // deleting while this handle is open.
  return LockResult::kHeld;
}

Native OpenForRemoval(const std::string& path) {
  // Shared with nobody: this open fails while any other handle to the file is open.
  HANDLE h = CreateFileW(Widen(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNone;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(h);
    return kNone;
  }
  return N(h);
}

bool IsOpenFileAt(Native, const std::string&) {
  // While the handle is open no other process can delete or rename the file, so its name
  // still is this file.
  return true;
}

void RemoveOpenFile(Native n, const std::string&) {
  // Its one field, DeleteFile, is spelt through windows.h's macro of that name.
  FILE_DISPOSITION_INFO remove{TRUE};
  SetFileInformationByHandle(H(n), FileDispositionInfo, &remove, sizeof remove);
}

namespace {

// FileRenameInfoEx and its flags, which the headers declare only for newer targets: the class
// follows FileDispositionInfoEx (21); its structure is FILE_RENAME_INFO with a DWORD of flags
// where ReplaceIfExists is.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// How long a rename over a file that another program has open is tried again: a scanner or
// an indexer holds a new file for moments only.
constexpr int kBusyRenameAttempts = 20;
constexpr DWORD kBusyRenamePauseMilliseconds = 50;

// Renames the file open as `h` to `full` through the information class `kind`; `flags` goes
// where ReplaceIfExists is (ReplaceIfExists itself for FileRenameInfo). False with the system's
// last error.
bool RenameThrough(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, DWORD flags,
                   const std::wstring& full) {
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  if (kind == FileRenameInfo) {
    info->ReplaceIfExists = flags != 0 ? TRUE : FALSE;
  } else {
    std::memcpy(buffer.data(), &flags, sizeof flags);
  }
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
  std::copy(full.begin(), full.end(), info->FileName);
  return SetFileInformationByHandle(h, kind, info, static_cast<DWORD>(bytes)) != 0;
}

// Replaces the file at `full` with the file open as `h` where the file there is open in
// another program that shares deleting, for systems whose rename refuses to replace an open
// file: the file there is renamed aside, the new one takes its name, and the old one is
// removed (its readers read on until they close it). Should the second rename fail, the old
// file is put back. Should the run end between the two renames, the old file is left under
// "<name>.replaced-<process>", where no cleanup of the program's removes it. False with the
// system's last error; true when the new file took the name.
bool ReplaceThroughAside(HANDLE h, const std::wstring& full) {
  HANDLE old = CreateFileW(full.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (old == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(old, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(old);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const std::wstring aside = full + L".replaced-" + std::to_wstring(GetCurrentProcessId());
  bool placed = false;
  if (RenameThrough(old, FileRenameInfo, 0, aside)) {
    placed = RenameThrough(h, FileRenameInfo, 0, full);
    const DWORD error = GetLastError();
    if (placed) {
      FILE_DISPOSITION_INFO remove{TRUE};
      SetFileInformationByHandle(old, FileDispositionInfo, &remove, sizeof remove);
    } else {
      RenameThrough(old, FileRenameInfo, 0, full);
    }
    SetLastError(error);
  }
  const DWORD error = GetLastError();
  CloseHandle(old);
  SetLastError(placed ? 0 : error);
  return placed;
}

}  // namespace

RenameResult RenameOpenFile(Native n, const std::string&, const std::string& to, bool replace) {
  // The new name as a full path, so that it does not depend on how a relative one is read.
  std::wstring full;
  if (!FullPath(Widen(to), full)) return RenameResult::kFailed;
  for (int attempt = 1;; ++attempt) {
    // With POSIX semantics a file that others hold open with delete sharing (a reader of the
    // archive, this program's own AT) is replaced as on POSIX: they read on in the old file.
    // Systems and file systems without it refuse the class or the flag; the plain rename
    // follows.
    if (RenameThrough(H(n), kFileRenameInfoEx,
                      kRenamePosixSemantics | (replace ? kRenameReplaceIfExists : 0), full) ||
        RenameThrough(H(n), FileRenameInfo, replace ? 1 : 0, full)) {
      return RenameResult::kDone;
    }
    DWORD error = GetLastError();
    if (replace && error == ERROR_ACCESS_DENIED) {
      if (ReplaceThroughAside(H(n), full)) return RenameResult::kDone;
      error = GetLastError();
    }
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return RenameResult::kTargetExists;
    }
    // A file held open without delete sharing: tried again for a moment, then the system's
    // reason stands.
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!busy || attempt == kBusyRenameAttempts) {
      SetLastError(error);
      return RenameResult::kFailed;
    }
    Sleep(kBusyRenamePauseMilliseconds);
  }
}

FolderLockResult TryLockFolder(const std::string&, Native& lock, bool& notRegular) {
  // Windows offers no lock of a folder's entries; the caller goes on unlocked.
  lock = kNone;
  notRegular = false;
  return FolderLockResult::kHeld;
}

void UnlockFolder(Native, const std::string&) {}

FolderLockResult TryLockFile(const std::string& path, Native& lock, bool& notRegular) {
  lock = kNone;
  notRegular = false;
  // Shared with nobody, and removed when the handle closes: while it is held any other open
  // fails with a sharing violation. A reparse point at the name is opened itself, not followed.
  HANDLE h = CreateFileW(
      Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
      return FolderLockResult::kBusy;
    }
    return FolderLockResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) == 0 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    notRegular = true;
    CloseHandle(h);
    return FolderLockResult::kFailed;
  }
  lock = N(h);
  return FolderLockResult::kHeld;
}

void UnlockFile(Native lock, const std::string&) {
  CloseHandle(H(lock));
}

bool FolderPlaceOf(const std::string& dir, FolderPlace& place) {
  const std::string path = dir.empty() ? std::string(".") : dir;
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool asked = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!asked) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  place.device = info.dwVolumeSerialNumber;
  place.othersMayReplaceEntries = false;
  return true;
}

bool RemoveEntry(const std::string& path) {
  return DeleteFileW(Widen(path).c_str()) != 0;
}

bool CreateFolder(const std::string& dir) {
  return CreateDirectoryW(Widen(dir).c_str(), nullptr) != 0;
}

SyncResult SyncDirectory(const std::string&) {
  // Windows commits a rename's directory entry with the file system's own journal; a
  // directory cannot be flushed through the API an ordinary process may use.
  return SyncResult::kUnsupported;
}

Ownership OwnershipOf(const std::string&) {
  return Ownership{};
}

std::uint32_t PlainCreateMode() {
  return 0666;
}

bool SetOwnershipAndMode(Native, const Ownership&, bool, std::uint32_t) {
  return true;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(Widen(dir + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(Narrow(found.cFileName, static_cast<int>(wcslen(found.cFileName))));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

}  // namespace native
}  // namespace vek
