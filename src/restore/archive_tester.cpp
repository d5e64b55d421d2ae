// SPDX-License-Identifier: MIT
#include "restore/archive_tester.h"

#include <new>

#include "archive/quiet_sink.h"
#include "format/messages.h"
#include "platform/files.h"
#include "platform/notice.h"
#include "restore/recover_hint.h"

namespace vek {

std::string RecoveryFolderFor(const std::string& archivePath) {
  // The path is made absolute first, so a bare archive name also yields a full folder path.
  return DirectoryOf(AbsolutePathOf(archivePath)) + "recovered-" + LocalDateYmd() + kPathSeparator;
}

ReadCommandOutcome TestArchive(const std::string& folder, const std::string& archiveName,
                               WorkerPool& pool, Progress* status) {
  try {
    // Restoring's verdict on each member's place, with the data read and dropped.
    QuietSink sink;
    // The hint owns its copy of the path and builds its text only when called with the count of
    // whole members.
    return OutcomeOf(ReadArchive(
        folder, archiveName, sink,
        {.folder = folder,
         .checks = RestoreVerdict::Scope::kNamesAndFolder,
         .recoveryHint =
             [path = ArchivePathOf(folder, archiveName)](int wholeMembers) {
               // Both paths are absolute, so the hinted command does not depend on the directory
               // it is run from.
               return RecoverHint(RecoveryFolderFor(path), AbsolutePathOf(path), wholeMembers);
             },
         .namesDataFiles = true},
        &pool, status));
  } catch (const std::bad_alloc&) {
    ShowNotice(kMemberFailed, {"out of memory"});
    return {};
  }
}

}  // namespace vek
