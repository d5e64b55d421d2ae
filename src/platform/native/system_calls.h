// SPDX-License-Identifier: MIT
// The calls of the system's backend that the portable layer makes through one table: every
// stream's opens, reads, writes, skips, truncates and syncs, the temporary files' and the lock
// files' locks, the folder's sync and the look at the file a commit replaces, the local date, the
// place of a folder, removals and the system's log, and on Windows the message boxes. The program
// links the plain table (system_calls.cpp), whose entries are the backend's own functions; the
// tests' and the fuzz targets' build links a table of their own in its place, whose entries can
// fail, count or delay a call before they make it. Shared by the platform's own files only.
//
// A new call goes in five places:
//   1. its field in SystemCalls below;
//   2. the backend's function, declared in native/native_*.h and defined in posix/ and windows/;
//   3. its entry in the program's table, platform/system_calls.cpp;
//   4. its entry in the tests' table, tests/backend/test_backend.cpp: the backend's function,
//      or a wrapper that can fail it, with its fault injector in tests/backend/stream_faults.h;
//   5. its caller in the portable layer, as native::System().field.
// Both tables name their fields, so a table without the new one is a missing-initializer
// warning, which fails the build with warnings as errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/native/native_files.h"
#include "platform/native/native_stream.h"

namespace vek::native {

struct SystemCalls {
  Native (*open)(const std::string& path, bool forWriting);
  Native (*openArchive)(const std::string& path);
  Native (*openRegular)(const std::string& path, DataFileLookup& lookup);
  Native (*createExclusive)(const std::string& path);
  Native (*createTemporary)(const std::string& path, bool& nameTaken);
  bool (*close)(Native n);
  std::size_t (*readAll)(Native n, void* buffer, std::size_t bytes, bool& failed);
  std::size_t (*writeAll)(Native n, const void* buffer, std::size_t bytes);
  SkipResult (*skip)(Native n, bool seekable, std::int64_t count, std::int64_t& skipped);
  bool (*truncate)(Native n, std::int64_t length);
  bool (*sync)(Native n);
  LockResult (*tryLockExclusive)(Native n);
  // The same lock of a lock file (a folder's, a night's): TryLockFile's step between its open
  // of the file and its look at the name.
  LockResult (*lockFile)(Native n);
  SyncResult (*syncDirectory)(const std::string& dir);
  Ownership (*ownershipOf)(const std::string& path);
  std::string (*localDate)();
  bool (*folderPlace)(const std::string& dir, FolderPlace& place);
  bool (*removeEntry)(const std::string& path);
  void (*reportToSystemLog)(const std::string& text);
  bool (*createFolder)(const std::string& dir);
#ifdef _WIN32
  // True for the program built for the GUI subsystem, which shows its notices in boxes.
  bool (*guiProgram)();
  // Shows a modal box with one OK button; false when none could be shown (no desktop).
  bool (*showMessageBox)(const std::string& text);
  // True when the process has a stdout to write a listing to.
  bool (*hasStdout)();
#endif
};

// The table the portable layer calls through; the build decides which one it is.
const SystemCalls& System();

}  // namespace vek::native
