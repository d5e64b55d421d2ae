// SPDX-License-Identifier: MIT
#include "pack/archive_check.h"

#include "archive/archive_reader.h"
#include "archive/quiet_sink.h"
#include "codec/block_codec.h"
#include "platform/files.h"
#include "platform/notice.h"
#include "platform/paths.h"

namespace vek {
namespace {

// How the pack reads an archive back: every block, with the members' names held to the rules
// of the archive's own folder; the state of that folder is no matter of the archive's.
ReadOptions CheckOptions(const std::string& path) {
  return {.folder = DirectoryOf(path), .checks = RestoreVerdict::Scope::kNames, .readsData = true};
}

// Compares what the reader finds with what was packed, and notes the first difference.
class ReadBackSink : public MemberSink {
 public:
  explicit ReadBackSink(const std::vector<PackedMember>& packed) : packed_(packed) {}
  bool BeginMember(const std::string& name) override {
    block_ = 0;
    if (member_ >= packed_.size()) return Differs("a member after the last one packed");
    if (name != packed_[member_].name) return Differs("named " + name);
    return true;
  }
  bool TakeBlock(const unsigned char* raw, std::int32_t rawLength) override {
    const std::vector<PackedBlock>& blocks = packed_[member_].blocks;
    if (block_ >= blocks.size() || rawLength != blocks[block_].rawLength ||
        BlockCrc32(raw, rawLength) != blocks[block_].crc) {
      return Differs("block " + std::to_string(block_ + 1) + " is not the one packed");
    }
    ++block_;
    return true;
  }
  bool EndMember(std::int64_t /*storedBytes*/) override {
    if (block_ != packed_[member_].blocks.size()) return Differs("ends early");
    ++member_;
    return true;
  }
  // What the reader found wrong where the walk stopped, in the words of its first message.
  void Found(const std::string& text) {
    Differs(block_ == 0 ? text : "block " + std::to_string(block_ + 1) + ": " + text);
  }
  // True when every member packed was read back.
  bool Whole() const { return detail_.empty() && member_ == packed_.size(); }
  const std::string& detail() const { return detail_; }

 private:
  bool Differs(const std::string& what) {
    if (!detail_.empty()) return false;
    detail_ = "read back: member " + std::to_string(member_ + 1);
    if (member_ < packed_.size()) detail_ += " (" + packed_[member_].name + ")";
    detail_ += ", " + what;
    return false;
  }

  const std::vector<PackedMember>& packed_;
  std::size_t member_ = 0;
  std::size_t block_ = 0;
  std::string detail_;
};

}  // namespace

bool ReadsBackAsPacked(const std::string& path, const std::vector<PackedMember>& packed,
                       WorkerPool& pool, std::string& detail) {
  StreamCloser archive(do_fopen(path, "rb"));
  if (archive.get() == 0) {
    detail = PathDetail(path, LastFailureReason());
    return false;
  }
  ReadBackSink sink(packed);
  const ReadFindings findings =
      ReadMembers(archive.get(), sink, CheckOptions(path), &pool, nullptr);
  if (!findings.notices.empty()) sink.Found(findings.notices.front().text);
  const bool read = findings.whole;
  FileVersion version;
  if (read && sink.Whole() && do_fversion(archive.get(), version) &&
      version.size == do_ftell(archive.get())) {
    return true;
  }
  detail = !sink.detail().empty() ? sink.detail()
           : read && !sink.Whole()
               ? "read back: " + std::to_string(packed.size()) + " members packed, fewer found"
               : "read back: bytes after the last member";
  return false;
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
