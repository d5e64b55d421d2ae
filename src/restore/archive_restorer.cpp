// SPDX-License-Identifier: MIT
#include "restore/archive_restorer.h"

#include <new>

#include "archive/archive_reader.h"
#include "format/messages.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "restore/recover_hint.h"
#include "restore/restore_sink.h"

namespace vek {

ReadCommandOutcome UnCompressArchive(const std::string& folder, const std::string& archiveName,
                                     WorkerPool& pool, Progress* status) {
  try {
    RestoreSink sink(folder);
    ReadOptions options = RestoreSink::Options(folder);
    options.recoveryHint = [&folder, &archiveName](int wholeMembers) {
      return RecoverHint(folder, archiveName, wholeMembers);
    };
    const ReadFindings findings = ReadArchive(folder, archiveName, sink, options, &pool, status);
    // A stopped restore says which files it replaced and which it left.
    if (StopSignal() != 0 && findings.opened) {
      ShowNotice(StoppedRestoreLine(ArchivePathOf(folder, archiveName), sink.restored()));
    }
    return OutcomeOf(findings);
  } catch (const std::bad_alloc&) {
    // Memory ran out on the command's own thread: the restore failed as a whole. Files
    // restored before stay; the member being restored is not put in place.
    ShowNotice(kMemberFailed, {"out of memory"});
    return {};
  }
}

}  // namespace vek
