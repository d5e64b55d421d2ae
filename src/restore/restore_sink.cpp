// SPDX-License-Identifier: MIT
// The restoring sink: each member into a pending file that takes its place when complete.
#include "restore/restore_sink.h"

#include "format/messages.h"
#include "platform/notice.h"

namespace vek {

void RestoreSink::ArchiveOpened() {
  RemoveStaleTemporaryFiles(DirectoryOf(RestorePathFor(folder_, "x")));
}

bool RestoreSink::BeginMember(const std::string& name) {
  output_.reset();
  name_ = name;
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
  const std::string target = output_->target();
  bool committed = output_->Commit();
  bool notPlaced = output_->notPlaced();
  output_.reset();
  if (!committed) {
    // Complete, but it could not take its place: the file there is as it was.
    ShowNotice(notPlaced ? kOutputOpenError : kArchiveReadError,
               {PathDetail(notPlaced ? target : temporaryPath, LastFailureReason())});
    return false;
  }
  restored_.push_back(name_);
  return true;
}

}  // namespace vek
