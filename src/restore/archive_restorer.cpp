// SPDX-License-Identifier: MIT
#include "restore/archive_restorer.h"

#include "archive/archive_reader.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "restore/restore_sink.h"

namespace vek {

void UnCompressArchive(const std::string& folder, const std::string& archiveName, WorkerPool& pool,
                       StatusLine* status) {
  RestoreSink sink(folder);
  const int noticesBefore = NoticeCount();
  // On a terminal a clean restore leaves one line:
  // "restored 13 files, 256.0 MiB, into <folder>".
  ReadOptions options = RestoreSink::Options(folder);
  options.hintsRecovery = true;
  const ReadFindings findings = ReadArchive(folder, archiveName, sink, options, &pool, status);
  // A stopped restore says which files it replaced and which it left.
  if (StopSignal() != 0 && findings.opened) {
    ShowNotice(StoppedRestoreLine(ArchivePathOf(folder, archiveName), sink.restored()));
  }
  if (findings.whole && status != nullptr && NoticeCount() == noticesBefore) {
    const int files = status->membersCounted();
    status->Conclude("restored " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                     MebibytesText(status->bytesCounted()) + " MiB, into " +
                     (folder.empty() ? std::string(".") : folder));
  }
}

}  // namespace vek
