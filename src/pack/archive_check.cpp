// SPDX-License-Identifier: MIT
#include "pack/archive_check.h"

#include "archive/quiet_sink.h"
#include "codec/block_codec.h"
#include "platform/files.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "platform/trace.h"

namespace vek {
namespace {

// How the pack reads an archive: every block, with the members' names held to the rules of the
// archive's own folder; the state of that folder is no matter of the archive's.
ReadOptions CheckOptions(const std::string& path) {
  return {.folder = DirectoryOf(path), .checks = RestoreVerdict::Scope::kNames, .readsData = true};
}

// Notes what the reader hands it of each member, for the comparison with what was packed once
// the walk has ended.
class ReadBackSink : public MemberSink {
 public:
  explicit ReadBackSink(std::vector<ReadBackMember>& members) : members_(members) {}
  bool BeginMember(const std::string& name) override {
    members_.push_back({name, {}, false});
    return true;
  }
  bool TakeBlock(const unsigned char* /*raw*/, std::int32_t rawLength, std::uint32_t crc) override {
    members_.back().blocks.push_back({rawLength, crc});
    return true;
  }
  bool EndMember(std::int64_t /*storedBytes*/) override {
    members_.back().ended = true;
    return true;
  }

 private:
  std::vector<ReadBackMember>& members_;
};

// Walks the archive open as `archive` from its position into `members`, with each block's
// CRC-32 taken on the workers of `pool`.
ReadFindings WalkReadBack(FileHandle archive, const std::string& path, WorkerPool& pool,
                          std::vector<ReadBackMember>& members) {
  ReadBackSink sink(members);
  ReadOptions options = CheckOptions(path);
  options.takesCrcs = true;
  return ReadMembers(archive, sink, options, &pool, nullptr);
}

// "read back: member <n> (<name>), <what>", the name the packed one's where there is one.
std::string Differs(const std::vector<PackedMember>& packed, std::size_t member,
                    const std::string& what) {
  std::string detail = "read back: member " + std::to_string(member + 1);
  if (member < packed.size()) detail += " (" + packed[member].name + ")";
  return detail + ", " + what;
}

// True when a walk that found `findings` and `members` over `archive`, left just after its
// last member, read back exactly `packed` and nothing after it; otherwise `detail` says where
// it first differs, in archive order.
bool MatchesPacked(FileHandle archive, const ReadFindings& findings,
                   const std::vector<ReadBackMember>& members,
                   const std::vector<PackedMember>& packed, std::string& detail) {
  for (std::size_t m = 0; m < members.size(); ++m) {
    const ReadBackMember& read = members[m];
    if (m >= packed.size()) {
      detail = Differs(packed, m, "a member after the last one packed");
      return false;
    }
    if (read.name != packed[m].name) {
      detail = Differs(packed, m, "named " + read.name);
      return false;
    }
    const std::vector<PackedBlock>& blocks = packed[m].blocks;
    for (std::size_t b = 0; b < read.blocks.size(); ++b) {
      if (b >= blocks.size() || read.blocks[b].rawLength != blocks[b].rawLength ||
          read.blocks[b].crc != blocks[b].crc) {
        detail = Differs(packed, m, "block " + std::to_string(b + 1) + " is not the one packed");
        return false;
      }
    }
    if (read.ended && read.blocks.size() != blocks.size()) {
      detail = Differs(packed, m, "ends early");
      return false;
    }
  }
  if (!findings.whole) {
    // Where the reader stopped: in the member that began and did not end, or where the next
    // member should have begun.
    const bool inMember = !members.empty() && !members.back().ended;
    const std::size_t m = inMember ? members.size() - 1 : members.size();
    // Damage is told by the offset of the field where it was found, in every block alike.
    std::string text =
        findings.notices.empty() ? "the walk was stopped" : findings.notices.front().text;
    if (findings.damage && findings.damage->offset >= 0) {
      text = "byte " + std::to_string(findings.damage->offset) + ": " + findings.damage->what;
    }
    detail = Differs(packed, m,
                     inMember ? "block " + std::to_string(members.back().blocks.size() + 1) +
                                    (findings.damage ? ", " : ": ") + text
                              : text);
    return false;
  }
  if (members.size() != packed.size()) {
    detail = "read back: " + std::to_string(packed.size()) + " members packed, fewer found";
    return false;
  }
  FileVersion version;
  if (do_fversion(archive, version) && version.size == do_ftell(archive)) return true;
  detail = "read back: bytes after the last member";
  return false;
}

}  // namespace

bool ReadsBackAsPacked(const std::string& path, const std::vector<PackedMember>& packed,
                       WorkerPool& pool, std::string& detail) {
  StreamCloser archive(do_fopen(path, "rb"));
  if (archive.get() == 0) {
    detail = PathDetail(path, LastFailureReason());
    return false;
  }
  std::vector<ReadBackMember> members;
  const ReadFindings findings = WalkReadBack(archive.get(), path, pool, members);
  return MatchesPacked(archive.get(), findings, members, packed, detail);
}

TrailingReadBack::TrailingReadBack(const std::string& path, WorkerPool& pool)
    : path_(path), pool_(pool) {
  // Without workers nothing could run beside the pack: the archive is read back at the end.
  if (pool.size() == 0) return;
  handle_ = do_fopen(path, "rb");
  if (handle_ == 0) {
    openFailure_ = PathDetail(path, LastFailureReason());
    return;
  }
  TrailWrites(handle_, trail_);
  if (!pool.StartHelper(thread_, [this] {
        VEK_TRACE_THREAD("read back");
        Walk();
      })) {
    do_fclose(handle_);
    handle_ = 0;
  }
}

TrailingReadBack::~TrailingReadBack() {
  trail_.Abandon();
  if (thread_.joinable()) thread_.join();
  if (handle_ != 0) do_fclose(handle_);
}

void TrailingReadBack::Walk() {
  // What the walk throws (running out of memory) is Finish's to rethrow on the pack's thread.
  try {
    findings_ = WalkReadBack(handle_, path_, pool_, members_);
  } catch (...) {
    thrown_ = std::current_exception();
  }
}

bool TrailingReadBack::Finish(const std::vector<PackedMember>& packed, std::string& detail) {
  if (!openFailure_.empty()) {
    detail = openFailure_;
    return false;
  }
  if (!thread_.joinable()) return ReadsBackAsPacked(path_, packed, pool_, detail);
  trail_.End();
  thread_.join();
  if (thrown_) std::rethrow_exception(thrown_);
  if (trail_.spoiled()) return ReadsBackAsPacked(path_, packed, pool_, detail);
  return MatchesPacked(handle_, findings_, members_, packed, detail);
}

bool IsSoundArchive(const std::string& path, WorkerPool& pool, FileVersion& version) {
  version = FileVersion();
  if (!QueryEntryVersion(path, version)) return false;
  // Only a regular file is read, opened without waiting: a FIFO, a device, a dangling or
  // another user's symlink, or a file this user cannot read is no archive of the day.
  if (IsLinkOfAnotherUser(path)) return false;
  DataFileLookup lookup = DataFileLookup::kAbsent;
  StreamCloser archive(do_fopen_regular(path, lookup));
  if (archive.get() == 0) return false;
  QuietSink sink;
  return ReadMembers(archive.get(), sink, CheckOptions(path), &pool, nullptr).whole;
}

}  // namespace vek
