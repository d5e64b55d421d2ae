// SPDX-License-Identifier: MIT
#include "restore/archive_tester.h"

#include "archive/quiet_sink.h"
#include "platform/notice.h"
#include "platform/paths.h"

namespace vek {
bool TestArchive(const std::string& folder, const std::string& archiveName, WorkerPool& pool,
                 StatusLine* status) {
  // Restoring's verdict on each member's place, with the data read and dropped.
  QuietSink sink;
  const int noticesBefore = NoticeCount();
  const bool sound = ReadArchive(folder, archiveName, sink,
                                 {.folder = folder,
                                  .checks = RestoreVerdict::Scope::kNamesAndFolder,
                                  .hintsRecovery = true},
                                 &pool, status)
                         .whole;
  // On a terminal a sound archive leaves one line: "<archive>: OK, 13 members, 256.0 MiB".
  if (sound && status != nullptr && NoticeCount() == noticesBefore) {
    const int members = status->membersCounted();
    status->Conclude(ArchivePathOf(folder, archiveName) + ": OK, " + std::to_string(members) +
                     (members == 1 ? " member, " : " members, ") +
                     MebibytesText(status->bytesCounted()) + " MiB");
  }
  return sound;
}

}  // namespace vek
