// File-system queries, dates and safe replacement on Windows.
#include "platform/native_stream.h"
#include "platform/temp_names.h"
#include "platform/windows_text.h"
// windows.h names DeleteFile as a macro; the program's own function must keep its name.
#undef DeleteFile
#include "platform/files.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace vek {

std::string LocalDateYmd() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[48];
  std::snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

bool DeleteFile(const std::string& path) {
  return DeleteFileW(Widen(path).c_str()) != 0;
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

namespace {

bool HasRefusedCharacter(const std::wstring& part) {
  for (wchar_t c : part) {
    if (c < 32 || wcschr(L"<>:\"/\\|?*", c) != nullptr) return true;
  }
  return false;
}

// "NUL", "COM1.dat", "NUL .txt" and the like name devices, not files: Windows looks at the
// part before the first dot, less any spaces and dots it ends in, whatever follows.
bool IsDeviceName(const std::wstring& part) {
  std::wstring stem = part.substr(0, part.find(L'.'));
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

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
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
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !IsSeparator(path[at]))
        ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  if (path.size() >= at + 2 && path[at + 1] == L':' && iswalpha(path[at])) at += 2;
  if (at < path.size() && IsSeparator(path[at])) ++at;
  return at;
}

}  // namespace

bool CanNameFileIn(const std::string&, const std::string& name) {
  std::wstring wide = Widen(name);
  return !wide.empty() && wide.size() <= 255 && wide.back() != L' ' && wide.back() != L'.' &&
         !HasRefusedCharacter(wide) && !IsDeviceName(wide);
}

bool CanNamePath(const std::string& path) {
  std::wstring wide = Widen(path);
  bool literal = false;
  std::size_t at = RootLength(wide, literal);
  for (;;) {
    std::size_t end = at;
    while (end < wide.size() && !IsSeparator(wide[end]))
      ++end;
    if (end == wide.size()) return CanNameFileIn(std::string(), Narrow(wide.substr(at)));
    std::wstring folder = wide.substr(at, end - at);
    // Outside the literal form Windows folds empty, "." and ".." parts away itself.
    bool folded = !literal && (folder.empty() || folder == L"." || folder == L"..");
    if (!folded && (folder.empty() || HasRefusedCharacter(folder) || IsDeviceName(folder) ||
                    (literal && wide[end] == L'/'))) {
      return false;
    }
    at = end + 1;
  }
}

bool IsReadOnlyFile(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (a & FILE_ATTRIBUTE_READONLY) != 0;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void RemoveStaleTemporaryFiles(const std::string& dir) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(Widen(dir + kTemporaryPrefix + "*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = Narrow(found.cFileName, static_cast<int>(wcslen(found.cFileName)));
    // A running program holds its temporary file open without sharing it for deletion, so
    // this removes only what a killed run left behind.
    if (IsTemporaryName(name) && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW(Widen(dir + name).c_str());
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

PendingFile::PendingFile(std::string target, Mode mode) : target_(std::move(target)), mode_(mode) {
  std::string dir = DirectoryOf(target_);
  for (int attempt = 0; attempt < 64 && handle_ == 0; ++attempt) {
    std::string candidate = dir + NewTemporaryName();
    handle_ = do_fcreate_exclusive(candidate);
    if (handle_ != 0) {
      tempPath_ = candidate;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
}

PendingFile::~PendingFile() {
  Discard();
}

void PendingFile::Discard() {
  if (handle_ != 0) {
    do_fclose(handle_);
    handle_ = 0;
  }
  if (!tempPath_.empty()) {
    DeleteFileW(Widen(tempPath_).c_str());
    tempPath_.clear();
  }
}

bool PendingFile::Commit() {
  if (handle_ == 0) return false;
  // Windows keeps no permission bits to pass on: a replaced file's access comes from its
  // folder either way, so both modes behave alike here.
  (void)mode_;
  bool synced = do_fsync(handle_);
  bool closed = do_fclose(handle_) == 0;
  handle_ = 0;
  if (!synced || !closed ||
      !MoveFileExW(Widen(tempPath_).c_str(), Widen(target_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Discard();
    return false;
  }
  tempPath_.clear();
  return true;
}

}  // namespace vek
