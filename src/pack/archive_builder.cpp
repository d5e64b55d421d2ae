#include "pack/archive_builder.h"

#include <exception>

#include "format/archive_constants.h"
#include "pack/member_compressor.h"
#include "platform/files.h"
#include "platform/notice.h"

namespace vek {

const std::vector<MemberRow>& MemberList() {
  static const std::vector<MemberRow> rows = [] {
    std::vector<MemberRow> r = {{"DatabaseArchive.dat", false},
                                {"VekArchive.cnf", false},
                                {"ModelData.dat", false},
                                {"ModelWeek.dat", false}};
    for (int k = 9; k >= 2; --k)
      r.push_back({"CableBoxArchive" + std::to_string(k) + ".dat", false});
    r.push_back({"CableBoxArchive1.dat", true});
    return r;
  }();
  return rows;
}

std::string ArchivePathFor(const std::string& folder, const std::string& ymd) {
  return folder + "ArchiveData-" + ymd + ".z";
}

namespace {

constexpr const char* kWriteError = "Error writing compressed archive.";

// Packs one row; a C++ exception in it is shown and fails the member.
MemberResult PackRow(const std::string& folder, const MemberRow& row, FileHandle archive,
                     int threads, StatusLine* status, std::uint32_t& permissions) {
  try {
    // Every member is written as one that others follow; the last one written is marked
    // when the archive is complete.
    return CompressFileIntoStream(folder + row.name, archive, false, threads, status, &permissions);
  } catch (const std::exception& e) {
    ShowNotice(e.what());
  } catch (...) {
    ShowNotice("unknown failure while packing " + row.name);
  }
  return MemberResult::kFailed;
}

// Gives the member that begins at `start` the last member's marker.
bool MarkLastMember(FileHandle archive, std::int64_t start) {
  return do_fseek(archive, start) &&
         do_fwrite(LastMemberMarker.data(), 1, static_cast<std::int32_t>(LastMemberMarker.size()),
                   archive) == static_cast<std::int32_t>(LastMemberMarker.size());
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
  bool anyFailed = false;
  std::int64_t lastStart = -1;  // where the last member written begins
  for (const MemberRow& row : MemberList()) {
    std::int64_t start = do_ftell(archive.handle());
    if (start < 0) {
      ShowNotice(kWriteError);
      return;
    }
    std::uint32_t permissions = 0;
    switch (PackRow(folder, row, archive.handle(), threads, status, permissions)) {
      case MemberResult::kPacked:
        lastStart = start;
        // The archive is no easier to read than any file it holds.
        archive.ShareNoMoreThan(permissions);
        break;
      case MemberResult::kAbsent:
        break;
      case MemberResult::kFailed:
        anyFailed = true;
        // A failed member that cannot be cut back would keep the archive from restoring past
        // it: store nothing (its message has been shown).
        if (!do_ftruncate(archive.handle(), start)) return;
        break;
    }
  }
  if (lastStart < 0) {
    // An archive without members restores nothing: it is never stored.
    if (!anyFailed) ShowNotice("No data file found, looked for " + folder + MemberList()[0].name);
    return;
  }
  // An archive that lacks a member that failed never replaces one that is already stored.
  if (anyFailed && HasEntry(archivePath)) return;
  if (!MarkLastMember(archive.handle(), lastStart) || !archive.Commit()) ShowNotice(kWriteError);
}

}  // namespace vek
