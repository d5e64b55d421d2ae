#include "pack/archive_builder.h"

#include <exception>

#include "format/names.h"
#include "pack/member_compressor.h"
#include "platform/files.h"
#include "platform/notice.h"

namespace vek {

const std::vector<MemberRow>& MemberList() {
  static const std::vector<MemberRow> rows = [] {
    std::vector<MemberRow> r = {{"DatabaseArchive.dat", false, false},
                                {"VekArchive.cnf", false, false},
                                {"ModelData.dat", true, false},
                                {"ModelWeek.dat", true, false}};
    for (int k = 9; k >= 2; --k)
      r.push_back({"CableBoxArchive" + std::to_string(k) + ".dat", true, false});
    r.push_back({"CableBoxArchive1.dat", false, true});
    return r;
  }();
  return rows;
}

std::string ArchivePathFor(const std::string& folder, const std::string& ymd) {
  return folder + "ArchiveData-" + ymd + ".z";
}

namespace {

// Packs one row; false when the member was left part-written and must be cut back.
bool PackRow(const std::string& folder, const MemberRow& row, FileHandle archive, int threads,
             StatusLine* status) {
  try {
    std::string path = folder + row.name;
    if (row.optional && !FileExists(path)) return true;
    return CompressFileIntoStream(path, archive, row.isLast, threads, status);
  } catch (const std::exception& e) {
    ShowNotice(e.what());
  } catch (...) {
    ShowNotice("unknown failure while packing " + row.name);
  }
  return false;
}

}  // namespace

void CompressFilesIntoArchive(const std::string& folder, const SetStatusText& setStatus,
                              int threads, StatusLine* status) {
  const std::string archivePath = ArchivePathFor(folder, LocalDateYmd());
  if (setStatus) setStatus("Compressing");
  // A path the system cannot hold fails here, before any file is written.
  if (!CanNamePath(archivePath)) {
    ShowNotice("Couldn't open the archive " + archivePath);
    return;
  }
  RemoveStaleTemporaryFiles(DirectoryOf(archivePath));
  // A directory in the archive's place could never be replaced; say so before packing.
  PendingFile archive(archivePath, PendingFile::Mode::kFresh);
  if (archive.handle() == 0 || IsDirectory(archivePath)) {
    ShowNotice("Couldn't open the archive " + archivePath);
    return;
  }
  for (const MemberRow& row : MemberList()) {
    std::int64_t start = do_ftell(archive.handle());
    if (start < 0) {
      ShowNotice("Error writing compressed archive.");
      return;
    }
    if (!PackRow(folder, row, archive.handle(), threads, status) &&
        !do_ftruncate(archive.handle(), start)) {
      // The failed member cannot be cut back, so this archive would not restore past it:
      // keep the older archive instead (its message has been shown).
      return;
    }
  }
  if (!archive.Commit()) ShowNotice("Error writing compressed archive.");
}

}  // namespace vek
