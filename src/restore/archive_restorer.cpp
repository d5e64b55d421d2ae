// SPDX-License-Identifier: MIT
#include "restore/archive_restorer.h"

#include "restore/archive_reader.h"
#include "restore/restore_sink.h"

namespace vek {

void UnCompressArchive(const std::string& folder, const std::string& archiveName, WorkerPool& pool,
                       StatusLine* status) {
  RestoreSink sink(folder);
  ReadArchive(folder, archiveName, sink, &pool, status);
}

}  // namespace vek
