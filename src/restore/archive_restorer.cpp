// SPDX-License-Identifier: MIT
#include "restore/archive_restorer.h"

#include "archive/archive_reader.h"
#include "platform/notice.h"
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
  if (ReadArchive(folder, archiveName, sink, options, &pool, status).whole && status != nullptr &&
      NoticeCount() == noticesBefore) {
    const int files = status->membersCounted();
    status->Conclude("restored " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                     MebibytesText(status->bytesCounted()) + " MiB, into " +
                     (folder.empty() ? std::string(".") : folder));
  }
}

}  // namespace vek
