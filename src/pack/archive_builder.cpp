// SPDX-License-Identifier: MIT
#include "pack/archive_builder.h"

#include <new>
#include <optional>

#include "format/archive_constants.h"
#include "format/data_files.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/number_fields.h"
#include "pack/archive_check.h"
#include "pack/member_compressor.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/notice.h"

namespace vek {

const std::vector<MemberRow>& MemberList() {
  static const std::vector<MemberRow> rows = [] {
    std::vector<MemberRow> r;
    for (const std::string& name : DataFileNames())
      r.push_back({name});
    return r;
  }();
  return rows;
}

std::string ArchivePathFor(const std::string& folder, const std::string& ymd) {
  return folder + "ArchiveData-" + ymd + ".z";
}

namespace {

// Gives `last`, the last member written, the last member's marker unless it was written with
// it (the last path's member), its marker withdrawn from `trail` (when given) first. False
// after showing "Error writing compressed archive.".
bool MarkLastMember(FileHandle archive, const PackedMember& last, TrailingBytes* trail) {
  if (last.markedLast) return true;
  if (trail != nullptr) trail->Withdraw(last.start);
  if (do_fseek(archive, last.start) && WriteMarker(archive, LastMemberMarker)) return true;
  ShowNotice(kArchiveWriteError, {StreamFailureDetail(archive)});
  return false;
}

// The whole run's bytes, for the status line: what the files at `paths` hold now.
std::int64_t BytesIn(const std::vector<std::string>& paths) {
  std::int64_t total = 0;
  for (const std::string& path : paths) {
    std::int64_t length = 0;
    if (QueryFileLength(path, length)) total += length;
  }
  return total;
}

// A path the system cannot hold fails before any file is written, and so does an archive of
// the day marked read-only, which is kept as restoring keeps a read-only file. False after
// showing "Couldn't open the archive <path>".
bool ArchivePathTakesTheArchive(const std::string& archivePath) {
  std::string reason;
  if (!CanNamePath(archivePath)) {
    reason = "the system cannot create a file of this name";
  } else if (IsReadOnlyFile(archivePath)) {
    reason = "the file is marked read-only";
  } else {
    return true;
  }
  ShowNotice(kArchiveCreateErrorPrefix + archivePath, {PathDetail(archivePath, reason)});
  return false;
}

// For an archive that lacks a member that failed: it never takes the place of a sound archive
// of the day, not even one that another run stores meanwhile. It is stored where there is
// none, or in place of the very archive that was found not to restore (empty, cut short,
// damaged), which would leave the day without a backup; false when it must not be stored.
bool MayStoreWithFailures(PendingFile& archive, const std::string& archivePath, WorkerPool& pool) {
  if (!HasEntry(archivePath)) {
    archive.ReplaceOnly(PendingFile::Replacing::kNothing);
    return true;
  }
  FileVersion older;
  if (IsSoundArchive(archivePath, pool, older)) return false;
  // Gone again since: stored only where still nothing is.
  if (older.size < 0) {
    archive.ReplaceOnly(PendingFile::Replacing::kNothing);
    return true;
  }
  archive.ReplaceOnly(PendingFile::Replacing::kVersion, older);
  return true;
}

// What of the files at `paths` the run `packed` holds, and what it left out and why, each by
// its name in the archive.
void NoteMembers(const std::vector<std::string>& paths, const PackOutcome& packed,
                 PackCommandOutcome& result) {
  std::size_t next = 0;
  for (const std::string& path : paths) {
    const std::string name = GetFileName(path);
    if (next < packed.packed.size() && packed.packed[next].name == name) {
      result.membersStored.push_back(name);
      for (const PackedBlock& b : packed.packed[next].blocks)
        result.bytesIn += b.rawLength;
      ++next;
      continue;
    }
    MemberLeftOut left{name, false, ""};
    for (const FailedMember& f : packed.failed) {
      if (f.name == name) left = {name, true, f.reason};
    }
    result.leftOut.push_back(left);
  }
}

// The files of `paths` with something other than a directory at their names now, whatever
// stderr is: the run packs those, and one of them gone at its turn is a failure.
std::vector<std::string> ListedAtStart(const std::vector<std::string>& paths) {
  std::vector<std::string> listed;
  for (const std::string& path : paths) {
    if (HasEntry(path) && !IsDirectory(path)) listed.push_back(path);
  }
  return listed;
}

// The pack itself; `result` is filled as far as it got.
void Pack(const std::string& folder, WorkerPool& pool, Progress* status, bool readsBack,
          PackCommandOutcome& result) {
  const std::string& archivePath = result.archivePath;
  if (status != nullptr) status->SetLabel("Compressing");
  if (!ArchivePathTakesTheArchive(archivePath)) return;
  RemoveStaleTemporaryFiles(DirectoryOf(archivePath));
  // A directory in the archive's place could never be replaced; say so before packing.
  PendingFile archive(archivePath, PendingFile::Mode::kFresh);
  if (archive.handle() == 0) {
    // The temporary file beside the archive failed: its reason is the archive's.
    ShowNotice(kArchiveCreateErrorPrefix + archivePath,
               {PathDetail(archivePath, LastFailureReason())});
    return;
  }
  if (IsDirectory(archivePath)) {
    ShowNotice(kArchiveCreateErrorPrefix + archivePath, {PathDetail(archivePath, "is a folder")});
    return;
  }
  std::vector<std::string> paths;
  for (const MemberRow& row : MemberList())
    paths.push_back(folder + row.name);
  const std::vector<std::string> listed = ListedAtStart(paths);
  if (status != nullptr) status->SetRunTotal(BytesIn(listed));
  // The archive is read back as it is written, on a handle of its own, and whole before it is
  // synced and stored: what would be stored is exactly what was read from the data files.
  std::optional<TrailingReadBack> readBack;
  if (readsBack) readBack.emplace(archive.temporaryPath(), pool);
  const PackOutcome outcome = CompressFilesIntoStream(listed, archive.handle(), &pool, status,
                                                      readBack ? readBack->trail() : nullptr, true);
  NoteMembers(paths, outcome, result);
  // A failed member that could not be cut back would keep the archive from restoring past
  // it: store nothing (its message has been shown).
  if (!outcome.trusted) return;
  // A run that a stop request ended stores nothing, and its temporary file goes.
  if (StopSignal() != 0) return;
  const bool anyFailed = outcome.anyFailed;
  for (const PackedMember& m : outcome.packed) {
    // The archive is no easier to read than any file it holds.
    archive.ShareNoMoreThan(m.permissions);
  }
  if (outcome.packed.empty()) {
    // An archive without members restores nothing: it is never stored.
    if (!anyFailed) {
      ShowNotice("No data file found, looked for " + folder + MemberList()[0].name,
                 {MissingSeparatorHint(folder)});
    }
    return;
  }
  if (!MarkLastMember(archive.handle(), outcome.packed.back(),
                      readBack ? readBack->trail() : nullptr)) {
    return;
  }
  std::string differs;
  if (readBack) {
    archive.CheckBeforeStoring([&] { return readBack->Finish(outcome.packed, differs); });
  }
  if (anyFailed && !MayStoreWithFailures(archive, archivePath, pool)) return;
  // What was kept in the new archive's place needs no message: the failed member has shown its
  // own. A stop request keeps the archive from its place without a word, and a read-back that
  // it cut short found nothing wrong with the archive.
  if (!archive.Commit()) {
    if (archive.stored()) {
      ShowNotice(kArchiveWriteError,
                 {archive.failureDetail(),
                  "the archive was stored as " + archivePath + ", but may be lost in a crash"});
    } else if (!archive.keptTarget() && !archive.stopped() && StopSignal() == 0) {
      ShowNotice(kArchiveWriteError, {differs.empty() ? archive.failureDetail() : differs});
    }
    return;
  }
  result.stored = true;
  std::int64_t stored = 0;
  if (QueryFileLength(archivePath, stored)) result.bytesOut = stored;
}

}  // namespace

PackCommandOutcome CompressFilesIntoArchive(const std::string& folder, WorkerPool& pool,
                                            Progress* status, bool readsBack) {
  PackCommandOutcome result;
  result.archivePath = ArchivePathFor(folder, LocalDateYmd());
  try {
    Pack(folder, pool, status, readsBack, result);
  } catch (const std::bad_alloc&) {
    // Memory ran out on the command's own thread: the pack failed as a whole, and has stored
    // nothing, so the older archive stays.
    ShowNotice(kArchiveWriteError, {"out of memory"});
    result.stored = false;
  }
  if (!result.stored) result.olderThere = HasEntry(result.archivePath);
  return result;
}

}  // namespace vek
