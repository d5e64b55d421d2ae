#include "restore/archive_restorer.h"

#include "platform/files.h"
#include "platform/notice.h"
#include "platform/streams.h"
#include "restore/member_extractor.h"

namespace vek {

void UnCompressArchive(const std::string& folder, const std::string& archiveName, int threads,
                       StatusLine* status) {
  StreamCloser archive(do_fopen(folder + archiveName, "rb"));
  if (archive.get() == 0) {
    ShowNotice("fopen failed");
    return;
  }
  RemoveStaleTemporaryFiles(DirectoryOf(RestorePathFor(folder, "x")));
  if (status != nullptr) {
    std::int64_t length = -1;
    status->SetTotal(QueryFileLength(folder + archiveName, length) ? length : -1);
  }
  bool isLast = false;
  while (!isLast) {
    if (!UnCompressStreamIntoFiles(archive.get(), folder, isLast, threads, status)) {
      ShowNotice("UnCompressStreamIntoFiles failed");
      return;
    }
  }
}

}  // namespace vek
