// SPDX-License-Identifier: MIT
// The one reader of archives: restoring, testing, listing and recovering, the pack's read-back
// and its check of an older archive all walk an archive through it (README, "How it works").
// It applies every check of the archive and the verdict on each name (RestoreVerdict) once,
// hands the members it reads to a MemberSink and returns what it found. A walk that does not
// read data skips the compressed bytes, so it sees every check but those inside the data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/restore_verdict.h"
#include "pipeline/progress.h"
#include "pipeline/worker_pool.h"
#include "platform/notice_types.h"
#include "platform/streams.h"

namespace vek {

// How a walk reads an archive: the folder text the members are restored into (or would be),
// which of the verdict's checks the walk applies before each member begins, and whether blocks
// are read and inflated or their data skipped over.
struct ReadOptions {
  std::string folder;
  RestoreVerdict::Scope checks = RestoreVerdict::Scope::kNamesAndFolder;
  bool readsData = true;
  // Each block that inflated has the CRC-32 of its bytes taken on the worker that inflated it
  // and handed to the sink with them (MemberSink::TakeBlock); 0 there otherwise.
  bool takesCrcs = false;
  // Recovering: a member that is damaged, or that the verdict or the sink refuses, is lost and
  // the walk goes on from the damage, scanning for the next member where the lengths no longer
  // line up (README, "When an archive is damaged"). Needs data read and an archive that can
  // seek; where it cannot seek, the walk ends at the first damage to the structure.
  bool recovers = false;
  // With `recovers`: the walk begins at the member whose marker is at this offset rather
  // than at the archive's position.
  std::int64_t beginAt = -1;
  // ReadArchive, after damage: counts the whole members that a recovering walk restores from
  // the damaged member on and, when there are any, shows the line this gives for their count
  // as the detail of kMemberFailed. Empty: no count, no hint.
  std::function<std::string(int)> recoveryHint{};
  // The archive is one the pack made, which stores only the data files' names: a member of
  // any other name gets a warning notice before its own (NotADataFileNameWarning). With
  // `recovers`, a member whose name differs in one character from the one data name that no
  // other member has (DataNameForDamagedName) is restored under that data name instead.
  bool namesDataFiles = false;
};

// A member the reader found wanting: its number (counted from 1 as the walk met it), its name
// as far as it was read (empty when none was), the archive offset of the field where its damage
// is (of its marker, for a member refused whole), what was wrong there or why it was lost, and
// where its marker is. The first damage of a walk, and each member a recovering walk lost.
struct MemberDamage {
  int member = 0;
  std::string name;
  std::int64_t offset = -1;
  std::string what;
  std::int64_t memberAt = -1;
};

// A member that a recovering walk restored under a data file name other than its stored name.
struct RenamedMember {
  int member = 0;
  std::string name;  // as stored
  std::string restoredAs;
};

// A recovering walk that met the archive's end before the member marked last: inside member
// `member`, or (not `inside`) where member `member` would begin.
struct ArchiveCut {
  int member = 0;
  bool inside = false;
};

// What a walk found.
struct ReadFindings {
  bool opened = false;         // the archive could be opened (ReadArchive)
  bool whole = false;          // every member up to the one marked last was taken
  int membersRead = 0;         // members that ended cleanly in the sink
  std::int64_t bytesRead = 0;  // their files' bytes, the sum of their raw lengths
  // The damage that stopped the walk (when recovering, the first damage), when the archive
  // itself was at fault.
  std::optional<MemberDamage> damage;
  // Recovering: the members lost, in archive order, and where the archive ended too soon.
  std::vector<MemberDamage> lost;
  // Recovering with ReadOptions::namesDataFiles: the members restored under a data file name
  // their stored names had lost, in archive order.
  std::vector<RenamedMember> renamed;
  std::optional<ArchiveCut> cut;
  // With ReadOptions::recoveryHint: the whole members from the damaged member on.
  int wholeAfterDamage = 0;
  // The messages for what the reader found wrong (the damage, or the verdict refusing a
  // member), in order, each with its detail lines; the sink's own notices are not among them.
  std::vector<Notice> notices;
};

class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // Called once the archive is open as `archive`, before its first member.
  virtual void ArchiveOpened(FileHandle /*archive*/) {}
  // A member named `name`, a plain file name that the verdict admitted, begins. False stops the
  // walk; the sink has then shown its notice.
  virtual bool BeginMember(const std::string& name) = 0;
  // The member's next block: `rawLength` checked bytes at `raw` (nullptr when the walk does
  // not read data), and their CRC-32 when the walk takes it (ReadOptions::takesCrcs), else 0.
  // False stops the walk after the sink's own notice.
  virtual bool TakeBlock(const unsigned char* raw, std::int32_t rawLength, std::uint32_t crc) = 0;
  // The member ended cleanly; it took `storedBytes` in the archive, from its marker to its
  // last byte. False stops the walk after the sink's own notice.
  virtual bool EndMember(std::int64_t storedBytes) = 0;
  // The member that began stopped the walk before it ended; whatever the sink holds of it goes.
  virtual void DropMember() {}
  // True once the sink has stopped the walk for a reason of its own that is no fault of the
  // member (the listing's output failed): the walk then ends with the sink's notice alone.
  virtual bool StoppedOnItsOwn() const { return false; }
  // Why the sink last refused a member or a block, as the last detail line of its notice;
  // empty when it has not said.
  virtual std::string FailureReason() const { return {}; }
};

// Hands the members from the position of `archive` to `sink`, strictly in order, until the
// member marked last has ended or a member fails, and leaves `archive` just after the last
// member it read (or wherever a failure stopped it). Shows nothing of its own: what it found
// wrong comes back in the findings' notices (kArchiveCorrupted or kArchiveReadError, after
// kFilenameOverrun for an overlong name, with the damage; kOutputOpenError when the verdict
// refuses a member); a sink that fails shows its own. Runs on the workers of `pool` (null:
// the calling thread alone). `status`, when given, is told of each member and of the
// archive's position after each item.
ReadFindings ReadMembers(FileHandle archive, MemberSink& sink, const ReadOptions& options,
                         WorkerPool* pool, Progress* status);

// Shows the notices of `findings`, in order.
void ShowReaderNotices(const ReadFindings& findings);

// Opens ArchivePathOf(folder, archiveName) and hands its members to `sink` in
// order until the member marked last or a member fails, as ReadMembers does, showing what the
// reader found. Shows kArchiveOpenError when the archive cannot be opened and kMemberFailed
// after the message of a failing member (not when the walk recovers: it goes on), with the
// options' recovery hint when there are whole members after the damage. The findings are
// whole when every member up to the one marked last was taken.
ReadFindings ReadArchive(const std::string& folder, const std::string& archiveName,
                         MemberSink& sink, const ReadOptions& options, WorkerPool* pool,
                         Progress* status);

// The names of the members of the archive file at `path`, read from their headers with the
// data skipped, up to the member marked last or the first field that cannot be read: what a
// stopped command names as not touched. A stop request does not end it; it shows nothing.
// Empty when `path` is no regular file with bytes in it (a pipe cannot be read again).
std::vector<std::string> MemberNamesOf(const std::string& path);

}  // namespace vek
