// SPDX-License-Identifier: MIT
// The program's table of system calls: the backend's own functions, called as they are.
#include "platform/native/system_calls.h"

#include "platform/native/native_notice.h"

namespace vek::native {

// Hands out one constant table, built at compile time and valid for the whole run, through which
// the backend's functions are called. Both lockFile and tryLockExclusive lead to TryLockExclusive,
// and the last three entries exist only on Windows. Entries must stay in the order SystemCalls
// declares its members, or the designated initializers do not compile.
const SystemCalls& System() {
  static constexpr SystemCalls kCalls{
      .open = Open,
      .openArchive = OpenArchive,
      .openRegular = OpenRegular,
      .createExclusive = CreateExclusive,
      .createTemporary = CreateTemporary,
      .close = Close,
      .readAll = ReadAll,
      .writeAll = WriteAll,
      .skip = Skip,
      .truncate = Truncate,
      .sync = Sync,
      .tryLockExclusive = TryLockExclusive,
      .lockFile = TryLockExclusive,
      .syncDirectory = SyncDirectory,
      .ownershipOf = OwnershipOf,
      .localDate = LocalDate,
      .folderPlace = FolderPlaceOf,
      .removeEntry = RemoveEntry,
      .reportToSystemLog = ReportToSystemLog,
      .createFolder = CreateFolder,
#ifdef _WIN32
      .guiProgram = IsGuiProgram,
      .showMessageBox = ShowMessageBox,
      .hasStdout = HasStdout,
#endif
  };
  return kCalls;
}

}  // namespace vek::native
