// SPDX-License-Identifier: MIT
// The stream backend on Windows file HANDLEs, opened through the wide API so that any
// Unicode path opens.
#include "platform/native/native_stream.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_text.h"

namespace vek::native {

Native Open(const std::string& path, bool forWriting) {
  // Sharing delete lets a restored member replace the archive that is being read.
  return N(CreateFileW(Widen(path).c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

Native OpenArchive(const std::string& path) {
  // Only a file on a disk is read as an archive: a device ("COM1", "aux.z", a console, a pipe)
  // could keep a read waiting for ever. Device names are refused before anything is opened,
  // as opening a device can itself act on it; whatever else turns out not to be a disk file
  // is closed again.
  if (PathNamesDevice(path)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return kNone;
  }
  Native n = Open(path, false);
  if (n != kNone && GetFileType(H(n)) != FILE_TYPE_DISK) {
    CloseHandle(H(n));
    SetLastError(ERROR_NOT_SUPPORTED);
    return kNone;
  }
  return n;
}

bool CanSeek(Native n) {
  return GetFileType(H(n)) == FILE_TYPE_DISK;
}

Native OpenRegular(const std::string& path, DataFileLookup& lookup) {
  // Opening a directory needs FILE_FLAG_BACKUP_SEMANTICS; it is looked at, then refused.
  HANDLE h = CreateFileW(
      Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    bool noEntry = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME;
    // Access denied or a sharing violation: the file is there, but cannot be packed.
    lookup = noEntry ? DataFileLookup::kAbsent : DataFileLookup::kUnusable;
    return kNone;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    lookup =
        GetFileType(h) == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            ? DataFileLookup::kAbsent
            : DataFileLookup::kUnusable;
    CloseHandle(h);
    return kNone;
  }
  lookup = DataFileLookup::kOpened;
  return N(h);
}

Native CreateExclusive(const std::string& path) {
  // Not shared for deleting: that is what tells a later run the file is still in use.
  return N(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

long Read(Native n, void* buffer, std::size_t bytes) {
  DWORD want = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
  DWORD got = 0;
  if (!ReadFile(H(n), buffer, want, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

long Write(Native n, const void* buffer, std::size_t bytes) {
  DWORD want = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
  DWORD put = 0;
  if (!WriteFile(H(n), buffer, want, &put, nullptr) || put == 0) return -1;
  return static_cast<long>(put);
}

bool Close(Native n) {
  return CloseHandle(H(n)) != 0;
}

std::int64_t Tell(Native n) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(H(n), zero, &at, FILE_CURRENT)) return -1;
  return static_cast<std::int64_t>(at.QuadPart);
}

std::int64_t Size(Native n) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(H(n), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

bool SeekTo(Native n, std::int64_t at) {
  LARGE_INTEGER to{};
  to.QuadPart = at;
  return SetFilePointerEx(H(n), to, nullptr, FILE_BEGIN) != 0;
}

bool Truncate(Native n, std::int64_t length) {
  LARGE_INTEGER to{};
  to.QuadPart = length;
  return SetFilePointerEx(H(n), to, nullptr, FILE_BEGIN) && SetEndOfFile(H(n));
}

std::uint32_t PermissionBits(Native) {
  return 0777;
}

namespace {

bool VersionOfHandle(HANDLE h, FileVersion& version) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  version.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                           info.nFileSizeLow);
  version.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  version.changed = 0;
  version.device = info.dwVolumeSerialNumber;
  version.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

bool Version(Native n, FileVersion& version) {
  return VersionOfHandle(H(n), version);
}

bool VersionAt(const std::string& path, FileVersion& version) {
  // No access but the attributes, shared with everyone: it never gets in a writer's way.
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = VersionOfHandle(h, version);
  CloseHandle(h);
  return known;
}

bool EntryVersionAt(const std::string& path, FileVersion& version) {
  // As VersionAt, but a reparse point (a symlink, a junction) is asked about itself.
  HANDLE h =
      CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = VersionOfHandle(h, version);
  CloseHandle(h);
  return known;
}

bool Sync(Native n) {
  return FlushFileBuffers(H(n)) != 0;
}

void StartWriteback(Native, std::uint64_t, std::uint64_t) {}

int LastError() {
  return static_cast<int>(GetLastError());
}

void ClearError() {
  SetLastError(0);
}

std::string ErrorText(int code) {
  if (code == 0) return "";
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? Narrow(text, static_cast<int>(n))
                                             : "system error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace vek::native
