// SPDX-License-Identifier: MIT
// Restoring members of an archive into files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "platform/files.h"

namespace vek {

// The sink that writes each member's file into `folder`. A file is written to a temporary file
// beside it and takes the place of any file of that name only when the member has ended
// cleanly; on failure nothing is left behind and an existing file stays untouched.
class RestoreSink : public MemberSink {
 public:
  // With `createsFolder`, a folder to restore into that is not there is created (one level,
  // private to the user) once the archive is open.
  explicit RestoreSink(std::string folder, bool createsFolder = false)
      : folder_(std::move(folder)), createsFolder_(createsFolder) {}
  // How restoring into `folder` reads: every block, with the verdict's checks of the folder,
  // telling of names that are none of the data files'.
  static ReadOptions Options(const std::string& folder) {
    return {.folder = folder,
            .checks = RestoreVerdict::Scope::kNamesAndFolder,
            .readsData = true,
            .namesDataFiles = true};
  }
  // Creates the folder where the sink was asked to (showing "Can't open archive file" with the
  // reason when it cannot), removes temporary files that a killed run left in the folder, and
  // takes the archive's permission bits: a file that replaces no regular file is never more
  // open than the archive.
  void ArchiveOpened(FileHandle archive) override;
  // Shows "Can't open archive file" when the file cannot be created, and when the name leads
  // to a file that an earlier member of this walk restored (the same file, whatever names the
  // file system takes for one), which would be replaced.
  bool BeginMember(const std::string& name) override;
  // Shows "Error reading archive file" when the write fails.
  bool TakeBlock(const unsigned char* raw, std::int32_t rawLength, std::uint32_t crc) override;
  // Shows "Error reading archive file" when the file cannot be synced, and "Can't open archive
  // file" when it is complete but cannot take its place (the file there is left as it was).
  bool EndMember(std::int64_t storedBytes) override;
  void DropMember() override { output_.reset(); }
  std::string FailureReason() const override { return failure_; }
  // The names of the members whose files took their places, in archive order.
  const std::vector<std::string>& restored() const { return restored_; }

 private:
  // Shows `text` with `details` and keeps the last detail as the failure's reason.
  void Refuse(const char* text, std::vector<std::string> details);

  std::string folder_;
  bool createsFolder_;
  std::unique_ptr<PendingFile> output_;
  std::string name_;  // the member being written
  std::vector<std::string> restored_;
  std::uint32_t archivePermissions_ = 0777;
  std::vector<FileVersion> placed_;  // the files this walk has placed
  std::string failure_;              // the last detail line of the last notice shown
};

// The line a stopped restore leaves: "stopped: restored <names>; not touched: <names>", each
// list in archive order and "none" when empty, every name shown as a terminal may take it.
// The members not touched are those of `archivePath` not among `restored` ("the rest of the
// archive" when it cannot be read again).
std::string StoppedRestoreLine(const std::string& archivePath,
                               const std::vector<std::string>& restored);

}  // namespace vek
