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

bool CanNameFileIn(const std::string&, const std::string& name) {
  std::wstring wide = Widen(name);
  if (wide.empty() || wide.size() > 255 || wide.back() == L' ' || wide.back() == L'.') return false;
  for (wchar_t c : wide) {
    if (c < 32 || wcschr(L"<>:\"/\\|?*", c) != nullptr) return false;
  }
  // "NUL", "COM1.dat" and the like name devices, not files.
  std::wstring stem = wide.substr(0, wide.find(L'.'));
  for (wchar_t& c : stem)
    c = static_cast<wchar_t>(towupper(c));
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* d : kDevices) {
    if (stem == d) return false;
  }
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
      stem[3] >= L'0' && stem[3] <= L'9') {
    return false;
  }
  return true;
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
