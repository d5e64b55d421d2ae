// SPDX-License-Identifier: MIT
// The member compressor: members' headers and blocks through the block pipeline.
#include "pack/member_compressor.h"

#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "codec/block_codec.h"
#include "format/archive_constants.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/number_fields.h"
#include "pipeline/block_pipeline.h"
#include "platform/files.h"
#include "platform/notice.h"

namespace vek {
namespace {

// One item of a pack run, in archive order.
struct PackItem {
  enum class Kind {
    kHeader,      // a member begins: its marker and name field
    kData,        // a block of the member's contents
    kEndOfInput,  // the input ended right after a full block, or was empty
    kReadError,   // a read failed before the input's end
    kChanged,     // the input changed while it was read: the member is read again
    kUnsteady,    // the input changed every time it was read
    kThrown,      // a C++ exception while reading or compressing
    kRunEnd,      // no file is left to pack
  };
  Kind kind = Kind::kRunEnd;
  int member = 0;  // the member this item belongs to, counted from 1
  std::int32_t rawLength = 0;
  std::int32_t compressedLength = 0;
  std::uint32_t crc = 0;  // kData: of the raw bytes
  int status = 0;
  std::exception_ptr thrown;
  std::string name;               // kHeader, kThrown: the member's name
  std::string path;               // kUnsteady: the input's path
  std::int64_t length = -1;       // kHeader: the input's length for the status line, or -1
  std::uint32_t permissions = 0;  // kHeader: the input's permission bits
  std::string detail;             // kReadError: the input's path and why it failed
  std::vector<unsigned char> raw = std::vector<unsigned char>(BlockSize);
  std::vector<unsigned char> packed = std::vector<unsigned char>(CompressCapacity);
};

// How often a member is read in all when its input keeps changing while it is read.
constexpr int kReadAttempts = 3;

// Fills `item` with the next block of `input`. A short count that is not the end of the input
// is a read error, so a file cut short by an I/O error is never packed as complete.
void ReadBlock(FileHandle input, PackItem& item) {
  std::int32_t n = do_fread(item.raw.data(), 1, BlockSize, input);
  if (n < BlockSize && do_feof(input) == 0) {
    item.kind = PackItem::Kind::kReadError;
    item.detail = StreamFailureDetail(input);
  } else if (n <= 0) {
    item.kind = PackItem::Kind::kEndOfInput;
  } else {
    item.kind = PackItem::Kind::kData;
    item.rawLength = n;
  }
}

bool EndsMember(const PackItem& item) {
  return item.kind != PackItem::Kind::kData || item.rawLength < BlockSize;
}

// The CRC-32 is taken from the bytes as they were read, before the codec sees them, so that
// reading the archive back shows any fault between the read and the disk.
void CompressBlock(BlockCompressor& codec, PackItem& item) {
  item.crc = BlockCrc32(item.raw.data(), item.rawLength);
  item.status = codec.Compress(item.raw.data(), item.rawLength, item.packed.data(),
                               CompressCapacity, item.compressedLength);
}

// The files of one pack run, for the block pipeline. The calling thread opens the files in
// turn and reads their blocks; the writer writes each member's header, blocks and end marker
// and settles each failure when it reaches it: a failed member is cut back out of the
// archive, an exception is shown as a notice and handled the same way, and the run goes on
// with the next file; the reader stops reading a member as soon as the writer has given it
// up.
class PackSide {
 public:
  using Item = PackItem;
  using Codec = BlockCompressor;

  PackSide(const std::vector<std::string>& paths, FileHandle archive, StatusLine* status)
      : paths_(paths), archive_(archive), status_(status) {}

  void Read(PackItem& item) {
    item.thrown = nullptr;
    if (input_ && given_up_.load() != reading_) {
      item.member = reading_;
      item.name = readingName_;
      try {
        ReadBlock(input_->get(), item);
        if (item.kind == PackItem::Kind::kData) bytesRead_ += item.rawLength;
        // A file that grows past its length at open has changed: no need to read on.
        const bool read =
            item.kind == PackItem::Kind::kData || item.kind == PackItem::Kind::kEndOfInput;
        if (read && (EndsMember(item) || bytesRead_ > opened_.size)) SettleEnd(item);
      } catch (...) {
        item.kind = PackItem::Kind::kThrown;
        item.thrown = std::current_exception();
      }
      if (EndsMember(item)) input_.reset();
      return;
    }
    input_.reset();
    if (rereading_) {
      rereading_ = false;
      // Read again from its start, under the same member number, unless the writer has
      // given the member up meanwhile.
      if (given_up_.load() != reading_) {
        item.member = reading_;
        Open(paths_[next_ - 1], item, true);
        return;
      }
    }
    while (next_ < paths_.size()) {
      const std::string& path = paths_[next_++];
      item.member = ++reading_;
      attempt_ = 1;
      if (Open(path, item, false)) return;
    }
    item.kind = PackItem::Kind::kRunEnd;
  }
  bool NeedsWork(const PackItem& item) const { return item.kind == PackItem::Kind::kData; }
  bool IsLastRead(const PackItem& item) const { return item.kind == PackItem::Kind::kRunEnd; }
  static void Work(Codec& codec, PackItem& item) {
    try {
      CompressBlock(codec, item);
    } catch (...) {
      item.kind = PackItem::Kind::kThrown;
      item.thrown = std::current_exception();
    }
  }

  // What the writer did with each member; read it once the run has ended.
  const PackOutcome& outcome() const { return outcome_; }

  // Running out of memory is no fault of one member: it ends the run (rethrown), so that
  // nothing is stored and the command fails as a whole.
  ItemStep Finish(PackItem& item) {
    try {
      return FinishItem(item);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return GiveUp(item, MessageOf(std::current_exception(), item.name));
    }
  }

 private:
  // Opens the input at `path` for the member of `item` and fills `item` with its header, or
  // with the failure that ends the member before anything of it is written. False when
  // nothing (or a directory) is at the name, which leaves no trace; a file that is gone when
  // it is read again has changed.
  bool Open(const std::string& path, PackItem& item, bool again) {
    item.name = GetFileName(path);
    try {
      DataFileLookup lookup = DataFileLookup::kAbsent;
      FileHandle h = do_fopen_regular(path, lookup);
      if (h == 0) {
        // Nothing (or a directory) at the name leaves no trace; anything else that cannot
        // be packed fails the member before anything of it is written.
        if (lookup == DataFileLookup::kAbsent && !again) return false;
        item.kind = again ? PackItem::Kind::kUnsteady : PackItem::Kind::kReadError;
        item.path = path;
        item.detail = PathDetail(path, LastFailureReason());
        return true;
      }
      input_.emplace(h);
      readingName_ = item.name;
      readingPath_ = path;
      bytesRead_ = 0;
      item.permissions = do_fpermissions(h);
      // A name stored with a substitute ('?') could never be restored under its own name:
      // the file is refused before anything of it is written.
      if (!CanStoreFileName(item.name)) {
        input_.reset();
        item.kind = PackItem::Kind::kReadError;
        item.detail = PathDetail(path, UnstorableNameReason());
        return true;
      }
      if (!do_fversion(h, opened_)) {
        item.detail = PathDetail(path, LastFailureReason());
        input_.reset();
        item.kind = PackItem::Kind::kReadError;
        return true;
      }
      item.kind = PackItem::Kind::kHeader;
      item.length = opened_.size;
    } catch (...) {
      item.kind = PackItem::Kind::kThrown;
      item.thrown = std::current_exception();
    }
    return true;
  }
  // At the end of the input, or once it grew past its length at open: a file that did not
  // hold still while it was read (its bytes read are not its length at open, or its length,
  // times or identity differ now, at the open file or at its name) turns `item` into a
  // kChanged item, and the member is read again from its start; after the last attempt, into
  // a kUnsteady one, which fails the member.
  void SettleEnd(PackItem& item) {
    FileVersion now;
    FileVersion named;
    const bool heldStill = bytesRead_ == opened_.size && do_fversion(input_->get(), now) &&
                           now == opened_ && QueryFileVersion(readingPath_, named) &&
                           named.SameFile(opened_);
    if (heldStill) return;
    if (attempt_ < kReadAttempts) {
      ++attempt_;
      rereading_ = true;
      item.kind = PackItem::Kind::kChanged;
    } else {
      item.kind = PackItem::Kind::kUnsteady;
      item.path = readingPath_;
    }
    item.rawLength = 0;
  }

  ItemStep FinishItem(PackItem& item) {
    if (item.kind == PackItem::Kind::kRunEnd) return ItemStep::kDone;
    if (item.member == skipping_) return ItemStep::kContinue;
    switch (item.kind) {
      case PackItem::Kind::kHeader: {
        writing_ = item.member;
        start_ = do_ftell(archive_);
        if (start_ < 0) {
          // Without the member's start a failure could not be cut back: stop here.
          ShowNotice(kArchiveWriteError, {StreamFailureDetail(archive_)});
          return ItemStep::kFailed;
        }
        done_ = 0;
        permissions_ = item.permissions;
        blocks_.clear();
        writingName_ = item.name;
        if (status_ != nullptr) {
          status_->SetTotal(item.length);
          status_->BeginMember(item.name, 0);
        }
        // Every member is written as one that others follow; the caller marks the last.
        if (!WriteMarker(archive_, MoreMembersMarker) || !WriteFileName(archive_, item.name))
          return GiveUp(item, kArchiveWriteError, {StreamFailureDetail(archive_)});
        return ItemStep::kContinue;
      }
      case PackItem::Kind::kThrown:
        try {
          std::rethrow_exception(item.thrown);
        } catch (const std::bad_alloc&) {
          throw;
        } catch (...) {
        }
        return GiveUp(item, MessageOf(item.thrown, item.name));
      case PackItem::Kind::kReadError:
        return GiveUp(item, kInputReadError, {item.detail});
      case PackItem::Kind::kUnsteady:
        return GiveUp(item, kInputReadError, {PathDetail(item.path, kChangedWhilePacked)});
      case PackItem::Kind::kChanged:
        // What was written of the member goes; its next reading follows.
        if (item.member == writing_ && !do_ftruncate(archive_, start_)) {
          return GiveUp(item, kArchiveWriteError, {StreamFailureDetail(archive_)});
        }
        writing_ = 0;
        return ItemStep::kContinue;
      case PackItem::Kind::kEndOfInput:
        if (!WriteLong(archive_, EndMarker))
          return GiveUp(item, kArchiveWriteError, {StreamFailureDetail(archive_)});
        return MemberDone();
      case PackItem::Kind::kData:
      case PackItem::Kind::kRunEnd:
        break;
    }
    if (item.status != 0) return GiveUp(item, kCompressErrorPrefix + std::to_string(item.status));
    if (!WriteLong(archive_, item.compressedLength) || !WriteLong(archive_, item.rawLength) ||
        do_fwrite(item.packed.data(), 1, item.compressedLength, archive_) !=
            item.compressedLength) {
      return GiveUp(item, kArchiveWriteError, {StreamFailureDetail(archive_)});
    }
    done_ += item.rawLength;
    blocks_.push_back({item.rawLength, item.crc});
    runDone_ += item.rawLength;
    if (status_ != nullptr) {
      status_->SetRunDone(runDone_);
      status_->Advance(done_);
    }
    return item.rawLength < BlockSize ? MemberDone() : ItemStep::kContinue;
  }

  static std::string MessageOf(const std::exception_ptr& thrown, const std::string& name) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown failure while packing " + name;
    }
  }
  ItemStep MemberDone() {
    outcome_.packed.push_back({start_, permissions_, writingName_, std::move(blocks_)});
    blocks_.clear();
    if (status_ != nullptr) status_->CountMember(done_);
    return ItemStep::kContinue;
  }
  // Shows `message` for the member of `item` and gives the member up.
  ItemStep GiveUp(const PackItem& item, const std::string& message,
                  std::vector<std::string> details = {}) {
    ShowNotice(message, std::move(details));
    outcome_.anyFailed = true;
    skipping_ = item.member;
    given_up_.store(item.member);
    // A member whose header was never written has nothing to cut. One that cannot be cut
    // back would leave an archive that does not restore past it: stop.
    if (item.member == writing_ && !do_ftruncate(archive_, start_)) return ItemStep::kFailed;
    return ItemStep::kContinue;
  }

  // Shared.
  const std::vector<std::string>& paths_;
  FileHandle archive_;
  StatusLine* status_;
  std::atomic<int> given_up_{0};  // the last member the writer gave up
  // The reader's.
  std::size_t next_ = 0;
  int reading_ = 0;
  std::optional<StreamCloser> input_;
  std::string readingName_;
  std::string readingPath_;
  FileVersion opened_;          // the input's version when it was opened
  std::int64_t bytesRead_ = 0;  // of the input so far
  int attempt_ = 1;             // of reading the member, counted from 1
  bool rereading_ = false;      // the member's input is to be read again
  // The writer's.
  int writing_ = 0;
  int skipping_ = 0;
  std::int64_t start_ = 0;
  std::int64_t done_ = 0;     // the member's bytes in the archive
  std::int64_t runDone_ = 0;  // file bytes written in the whole run
  std::uint32_t permissions_ = 0;
  std::string writingName_;
  std::vector<PackedBlock> blocks_;  // of the member being written
  PackOutcome outcome_;
};

}  // namespace

PackOutcome CompressFilesIntoStream(const std::vector<std::string>& paths, FileHandle archive,
                                    WorkerPool* pool, StatusLine* status) {
  PackSide side(paths, archive, status);
  PackOutcome outcome;
  outcome.trusted = BlockPipeline(side, pool).Run();
  outcome.anyFailed = side.outcome().anyFailed;
  outcome.packed = side.outcome().packed;
  return outcome;
}

}  // namespace vek
