// SPDX-License-Identifier: MIT
// The restoring sink: each member into a pending file that takes its place when complete.
#include "restore/restore_sink.h"

#include <algorithm>

#include "format/messages.h"
#include "format/terminal_text.h"
#include "platform/notice.h"
#include "platform/trace.h"

namespace vek {

void RestoreSink::Refuse(const char* text, std::vector<std::string> details) {
  failure_ = details.empty() ? std::string() : details.back();
  ShowNotice(text, std::move(details));
}

void RestoreSink::ArchiveOpened(FileHandle archive) {
  archivePermissions_ = do_fpermissions(archive);
  const std::string dir = DirectoryOf(RestorePathFor(folder_, "x"));
  // Nothing at all at the name: a file or a dangling link there is the verdict's to refuse.
  if (createsFolder_ && !dir.empty() && !HasEntry(dir) && !CreatePrivateFolder(dir)) {
    ShowNotice(kOutputOpenError,
               {PathDetail(dir, "the folder cannot be created: " + LastFailureReason())});
    return;
  }
  RemoveStaleTemporaryFiles(dir);
}

bool RestoreSink::BeginMember(const std::string& name) {
  VEK_TRACE_MARK(name);
  output_.reset();
  name_ = name;
  const std::string target = RestorePathFor(folder_, name);
  // A symbolic link in the file's place is replaced itself, not the file it leads to.
  FileVersion there;
  if (!IsSymbolicLink(target) && QueryFileVersion(target, there)) {
    for (const FileVersion& placed : placed_) {
      if (!placed.SameFile(there)) continue;
      Refuse(kOutputOpenError,
             {PathDetail(target, "an earlier member of the archive was restored to this file")});
      return false;
    }
  }
  output_ = std::make_unique<PendingFile>(RestorePathFor(folder_, name),
                                          PendingFile::Mode::kKeepTargetMode);
  output_->ShareNoMoreThan(archivePermissions_);
  if (output_->handle() == 0) {
    output_.reset();
    // The temporary file beside it failed: its reason is the file's.
    Refuse(kOutputOpenError, {PathDetail(RestorePathFor(folder_, name), LastFailureReason())});
    return false;
  }
  return true;
}

bool RestoreSink::TakeBlock(const unsigned char* raw, std::int32_t rawLength,
                            std::uint32_t /*crc*/) {
  // A raw length of 0 is a complete, empty last block: there is nothing to write.
  if (rawLength > 0 && do_fwrite(raw, 1, rawLength, output_->handle()) != rawLength) {
    Refuse(kArchiveReadError, {StreamFailureDetail(output_->handle())});
    return false;
  }
  return true;
}

bool RestoreSink::EndMember(std::int64_t /*storedBytes*/) {
  const std::string target = output_->target();
  // The file keeps its identity when it takes the target's name.
  FileVersion placed;
  const bool known = do_fversion(output_->handle(), placed);
  const bool committed = output_->Commit();
  const bool notPlaced = output_->notPlaced();
  const bool stored = output_->stored();
  const bool stopped = output_->stopped();
  const std::string detail = output_->failureDetail();
  output_.reset();
  if (stored) {
    restored_.push_back(name_);
    if (known) placed_.push_back(placed);
  }
  if (committed) return true;
  // A stop request before the rename leaves the file there as it was, without a word.
  if (stopped) return false;
  if (stored) {
    Refuse(kArchiveReadError,
           {detail, "the file was stored as " + target + ", but may be lost in a crash"});
  } else {
    // Complete, but it could not take its place: the file there is as it was.
    Refuse(notPlaced ? kOutputOpenError : kArchiveReadError, {detail});
  }
  return false;
}

std::string StoppedRestoreLine(const std::string& archivePath,
                               const std::vector<std::string>& restored) {
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
      text += (text.empty() ? "" : ", ") + EscapeForTerminal(n);
    return text.empty() ? std::string("none") : text;
  };
  std::vector<std::string> rest = MemberNamesOf(archivePath);
  std::string untouched;
  if (rest.empty()) {
    untouched = "the rest of the archive";
  } else {
    for (const std::string& n : restored) {
      const auto at = std::find(rest.begin(), rest.end(), n);
      if (at != rest.end()) rest.erase(at);
    }
    untouched = list(rest);
  }
  return "stopped: restored " + list(restored) + "; not touched: " + untouched;
}

}  // namespace vek
