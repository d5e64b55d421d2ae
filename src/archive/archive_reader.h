// SPDX-License-Identifier: MIT
// The one reader of archives: restoring, testing and listing all walk an archive through it.
//
// The reader walks members and their blocks and applies every check of the archive once: the
// marker, the name (its limit and that it is a plain file name), both length fields and their
// ranges, that the data is there in full, that it inflates to exactly its raw length with the
// check value verified, and where the archive ends. It also gives the one verdict on each
// member's place in the folder (RestoreVerdict): the folder's name rules for every command and,
// for restoring and testing, the folder's state. What it found goes to a MemberSink, which
// does what the command needs: write the files, write nothing, or list the members. A sink
// that does not read data has the compressed bytes skipped (with a seek where the archive can
// seek), so it never inflates and sees every check but the ones inside the data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/restore_verdict.h"
#include "pipeline/worker_pool.h"
#include "platform/notice.h"
#include "platform/status_line.h"
#include "platform/streams.h"

namespace vek {

class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // True when blocks are read and inflated; false when their data is skipped over.
  virtual bool ReadsData() const = 0;
  // The folder text the members are restored into (or would be), and which of the verdict's
  // checks the walk applies before each member begins.
  virtual const std::string& Folder() const = 0;
  virtual RestoreVerdict::Scope Checks() const = 0;
  // Called once the archive is open, before its first member.
  virtual void ArchiveOpened() {}
  // A member named `name`, a plain file name that the verdict admitted, begins. False stops the
  // walk; the sink has then shown its notice.
  virtual bool BeginMember(const std::string& name) = 0;
  // The member's next block: `rawLength` checked bytes at `raw` (nullptr when the sink does
  // not read data). False stops the walk after the sink's own notice.
  virtual bool TakeBlock(const unsigned char* raw, std::int32_t rawLength) = 0;
  // The member ended cleanly; it took `storedBytes` in the archive, from its marker to its
  // last byte. False stops the walk after the sink's own notice.
  virtual bool EndMember(std::int64_t storedBytes) = 0;
  // The member that began stopped the walk before it ended; whatever the sink holds of it goes.
  virtual void DropMember() {}
  // What the reader found wrong with the archive, in order: by default shown as a notice. A
  // sink that judges an archive without telling the user keeps it to itself.
  virtual void Report(const std::string& text, std::vector<std::string> details) {
    ShowNotice(text, std::move(details));
  }
  // True once the sink has stopped the walk for a reason of its own that is no fault of the
  // member (the listing's output failed): the walk then ends with the sink's notice alone.
  virtual bool StoppedOnItsOwn() const { return false; }
};

// Hands the members from the position of `archive` to `sink` in order until the member
// marked last has ended or a member fails, and leaves `archive` just after the last member
// it read (or wherever a failure stopped it). Returns false after one of "The achive file is
// corrupted and cannot be read." or "Error reading archive file" (after "filename overrun"
// for an overlong name), or "Can't open archive file" when the verdict, asked once here of the
// sink's folder, refuses a member, or after the sink's own notice; true when every member up
// to the one marked last was taken. The reader's own messages go through sink.Report. The
// members are read in one unbroken run through the workers of `pool` (null: the calling thread
// alone): the next member's header and blocks are read while the blocks of the one before are
// still being inflated and taken by the sink, which is called strictly in order. `status`,
// when given, is told of each member and of the archive's position after each item.
bool ReadMembers(FileHandle archive, MemberSink& sink, WorkerPool* pool, StatusLine* status);

// Opens folder + archiveName (joined with no separator) and hands its members to `sink` in
// order until the member marked last or a member fails. Shows "fopen failed" when the archive
// cannot be opened and "UnCompressStreamIntoFiles failed" after the message of a failing
// member. True when every member up to the one marked last was taken. The members are read
// by ReadMembers.
bool ReadArchive(const std::string& folder, const std::string& archiveName, MemberSink& sink,
                 WorkerPool* pool, StatusLine* status);

}  // namespace vek
