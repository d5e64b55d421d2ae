// The restoring sink: each member into a pending file that takes its place when complete.
#include "restore/restore_sink.h"

#include "format/messages.h"
#include "platform/notice.h"

namespace vek {
std::string RestorePathFor(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

bool CheckRestoreTarget(const std::string& folder, const std::string& name) {
  const std::string target = RestorePathFor(folder, name);
  // A name too long for the folder, a directory in the file's place or a file marked
  // read-only could never be replaced at the end: refuse it before anything is written.
  std::string reason;
  if (!CanNameFileIn(DirectoryOf(target), name)) {
    reason = "the system cannot create a file of this name";
  } else if (IsDirectory(target)) {
    reason = "is a folder";
  } else if (IsReadOnlyFile(target)) {
    reason = "the file is marked read-only";
  } else {
    return true;
  }
  ShowNotice(kOutputOpenError, {PathDetail(target, reason)});
  return false;
}

void RestoreSink::ArchiveOpened() {
  RemoveStaleTemporaryFiles(DirectoryOf(RestorePathFor(folder_, "x")));
}

bool RestoreSink::BeginMember(const std::string& name) {
  output_.reset();
  if (!CheckRestoreTarget(folder_, name)) return false;
  output_ = std::make_unique<PendingFile>(RestorePathFor(folder_, name),
                                          PendingFile::Mode::kKeepTargetMode);
  if (output_->handle() == 0) {
    output_.reset();
    // The temporary file beside it failed: its reason is the file's.
    ShowNotice(kOutputOpenError, {PathDetail(RestorePathFor(folder_, name), LastFailureReason())});
    return false;
  }
  return true;
}

bool RestoreSink::TakeBlock(const unsigned char* raw, std::int32_t rawLength) {
  // A raw length of 0 is a complete, empty last block: there is nothing to write.
  if (rawLength > 0 && do_fwrite(raw, 1, rawLength, output_->handle()) != rawLength) {
    ShowNotice(kArchiveReadError, {StreamFailureDetail(output_->handle())});
    return false;
  }
  return true;
}

bool RestoreSink::EndMember(std::int64_t /*storedBytes*/) {
  const std::string temporaryPath = output_->temporaryPath();
  bool committed = output_->Commit();
  output_.reset();
  if (!committed) {
    ShowNotice(kArchiveReadError, {PathDetail(temporaryPath, LastFailureReason())});
    return false;
  }
  return true;
}

}  // namespace vek
