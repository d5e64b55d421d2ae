// The member compressor: members' headers and blocks through the block pipeline.
#include "pack/member_compressor.h"

#include <atomic>
#include <exception>
#include <optional>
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
struct PackBlock {
  enum class Kind {
    kHeader,      // a member begins: its marker and name field
    kData,        // a block of the member's contents
    kEndOfInput,  // the input ended right after a full block, or was empty
    kReadError,   // a read failed before the input's end
    kThrown,      // a C++ exception while reading or compressing
    kRunEnd,      // no file is left to pack
  };
  Kind kind = Kind::kRunEnd;
  int member = 0;  // the member this item belongs to, counted from 1
  std::int32_t rawLength = 0;
  std::int32_t compressedLength = 0;
  int status = 0;
  std::exception_ptr thrown;
  std::string name;               // kHeader, kThrown: the member's name
  bool isLast = false;            // kHeader: carries LastMemberMarker
  std::int64_t length = -1;       // kHeader: the input's length for the status line, or -1
  std::uint32_t permissions = 0;  // kHeader: the input's permission bits
  std::vector<unsigned char> raw = std::vector<unsigned char>(BlockSize);
  std::vector<unsigned char> packed = std::vector<unsigned char>(CompressCapacity);
};

// Fills `b` with the next block of `input`. A short count that is not the end of the input
// is a read error, so a file cut short by an I/O error is never packed as complete.
void ReadBlock(FileHandle input, PackBlock& b) {
  std::int32_t n = do_fread(b.raw.data(), 1, BlockSize, input);
  if (n < BlockSize && do_feof(input) == 0) {
    b.kind = PackBlock::Kind::kReadError;
  } else if (n <= 0) {
    b.kind = PackBlock::Kind::kEndOfInput;
  } else {
    b.kind = PackBlock::Kind::kData;
    b.rawLength = n;
  }
}

bool EndsMember(const PackBlock& b) {
  return b.kind != PackBlock::Kind::kData || b.rawLength < BlockSize;
}

void CompressBlock(BlockCompressor& codec, PackBlock& b) {
  b.status = codec.Compress(b.raw.data(), b.rawLength, b.packed.data(), CompressCapacity,
                            b.compressedLength);
}

// The files of one pack run, for the block pipeline. The calling thread opens the files in
// turn and reads their blocks; the writer writes each member's header, blocks and end marker
// and settles each failure when it reaches it.
//
// With `cutBack`, a failed member is cut back out of the archive, an exception is shown as a
// notice and handled the same way, and the run goes on with the next file; the reader stops
// reading a member as soon as the writer has given it up. Without it the first failure ends
// the run, the archive keeping what was written, and an exception is rethrown.
class PackSide {
 public:
  using Block = PackBlock;
  using Codec = BlockCompressor;

  PackSide(const std::vector<PackEntry>& entries, FileHandle archive, StatusLine* status,
           bool cutBack)
      : entries_(entries), archive_(archive), status_(status), cutBack_(cutBack) {}

  void Read(PackBlock& b) {
    b.thrown = nullptr;
    if (input_ && given_up_.load() != reading_) {
      b.member = reading_;
      b.name = readingName_;
      try {
        ReadBlock(input_->get(), b);
      } catch (...) {
        b.kind = PackBlock::Kind::kThrown;
        b.thrown = std::current_exception();
      }
      if (EndsMember(b)) input_.reset();
      return;
    }
    input_.reset();
    while (next_ < entries_.size()) {
      const PackEntry& e = entries_[next_++];
      b.member = ++reading_;
      b.name = GetFileName(e.path);
      try {
        DataFileLookup lookup = DataFileLookup::kAbsent;
        FileHandle h = do_fopen_regular(e.path, lookup);
        if (h == 0) {
          // Nothing (or a directory) at the name leaves no trace; anything else that cannot
          // be packed fails the member before anything of it is written.
          if (lookup == DataFileLookup::kAbsent) continue;
          b.kind = PackBlock::Kind::kReadError;
          return;
        }
        input_.emplace(h);
        readingName_ = b.name;
        b.permissions = do_fpermissions(h);
        // A name stored with a substitute ('?') could never be restored under its own name:
        // the file is refused before anything of it is written.
        if (!CanStoreFileName(b.name)) {
          input_.reset();
          b.kind = PackBlock::Kind::kReadError;
          return;
        }
        b.kind = PackBlock::Kind::kHeader;
        b.isLast = e.isLast;
        b.length = -1;
        if (status_ != nullptr && !QueryFileLength(e.path, b.length)) b.length = -1;
      } catch (...) {
        b.kind = PackBlock::Kind::kThrown;
        b.thrown = std::current_exception();
      }
      return;
    }
    b.kind = PackBlock::Kind::kRunEnd;
  }
  bool NeedsWork(const PackBlock& b) const { return b.kind == PackBlock::Kind::kData; }
  bool IsLastRead(const PackBlock& b) const { return b.kind == PackBlock::Kind::kRunEnd; }
  static void Work(Codec& codec, PackBlock& b) {
    try {
      CompressBlock(codec, b);
    } catch (...) {
      b.kind = PackBlock::Kind::kThrown;
      b.thrown = std::current_exception();
    }
  }

  // What the writer did with each member; read it once the run has ended.
  const PackOutcome& outcome() const { return outcome_; }

  BlockStep Finish(PackBlock& b) {
    try {
      return FinishItem(b);
    } catch (...) {
      if (!cutBack_) throw;
      return GiveUp(b, MessageOf(std::current_exception(), b.name));
    }
  }

 private:
  BlockStep FinishItem(PackBlock& b) {
    if (b.kind == PackBlock::Kind::kRunEnd) return BlockStep::kDone;
    if (b.member == skipping_) return BlockStep::kContinue;
    switch (b.kind) {
      case PackBlock::Kind::kHeader: {
        writing_ = b.member;
        start_ = do_ftell(archive_);
        if (start_ < 0) {
          // Without the member's start a failure could not be cut back: stop here.
          ShowNotice(kArchiveWriteError);
          return BlockStep::kFailed;
        }
        done_ = 0;
        permissions_ = b.permissions;
        if (status_ != nullptr) {
          status_->SetTotal(b.length);
          status_->BeginMember(b.name, 0);
        }
        const Marker& marker = b.isLast ? LastMemberMarker : MoreMembersMarker;
        if (!WriteMarker(archive_, marker) || !WriteFileName(archive_, b.name))
          return GiveUp(b, kArchiveWriteError);
        return BlockStep::kContinue;
      }
      case PackBlock::Kind::kThrown:
        if (!cutBack_) std::rethrow_exception(b.thrown);
        return GiveUp(b, MessageOf(b.thrown, b.name));
      case PackBlock::Kind::kReadError:
        return GiveUp(b, kInputReadError);
      case PackBlock::Kind::kEndOfInput:
        if (!WriteLong(archive_, EndMarker)) return GiveUp(b, kArchiveWriteError);
        return MemberDone();
      case PackBlock::Kind::kData:
      case PackBlock::Kind::kRunEnd:
        break;
    }
    if (b.status != 0) return GiveUp(b, kCompressErrorPrefix + std::to_string(b.status));
    if (!WriteLong(archive_, b.compressedLength) || !WriteLong(archive_, b.rawLength) ||
        do_fwrite(b.packed.data(), 1, b.compressedLength, archive_) != b.compressedLength) {
      return GiveUp(b, kArchiveWriteError);
    }
    done_ += b.rawLength;
    if (status_ != nullptr) status_->Advance(done_);
    return b.rawLength < BlockSize ? MemberDone() : BlockStep::kContinue;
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
  BlockStep MemberDone() {
    outcome_.packed.push_back({start_, permissions_});
    return cutBack_ ? BlockStep::kContinue : BlockStep::kDone;
  }
  // Shows `message` for the member of `b` and gives the member up.
  BlockStep GiveUp(const PackBlock& b, const std::string& message) {
    ShowNotice(message);
    outcome_.anyFailed = true;
    if (!cutBack_) return BlockStep::kFailed;
    skipping_ = b.member;
    given_up_.store(b.member);
    // A member whose header was never written has nothing to cut. One that cannot be cut
    // back would leave an archive that does not restore past it: stop.
    if (b.member == writing_ && !do_ftruncate(archive_, start_)) return BlockStep::kFailed;
    return BlockStep::kContinue;
  }

  // Shared.
  const std::vector<PackEntry>& entries_;
  FileHandle archive_;
  StatusLine* status_;
  bool cutBack_;
  std::atomic<int> given_up_{0};  // the last member the writer gave up
  // The reader's.
  std::size_t next_ = 0;
  int reading_ = 0;
  std::optional<StreamCloser> input_;
  std::string readingName_;
  // The writer's.
  int writing_ = 0;
  int skipping_ = 0;
  std::int64_t start_ = 0;
  std::int64_t done_ = 0;  // the member's bytes in the archive
  std::uint32_t permissions_ = 0;
  PackOutcome outcome_;
};

}  // namespace

MemberResult CompressFileIntoStream(const std::string& path, FileHandle archive, bool isLast,
                                    WorkerPool* pool, StatusLine* status,
                                    std::uint32_t* permissions) {
  std::vector<PackEntry> entries{{path, isLast}};
  PackSide side(entries, archive, status, false);
  // Nothing at `path` ends the run at once, having written nothing.
  bool done = RunBlocks(side, pool);
  const PackOutcome& outcome = side.outcome();
  if (!done || outcome.anyFailed) return MemberResult::kFailed;
  if (outcome.packed.empty()) return MemberResult::kAbsent;
  if (permissions != nullptr) *permissions = outcome.packed.front().permissions;
  return MemberResult::kPacked;
}

PackOutcome CompressFilesIntoStream(const std::vector<PackEntry>& entries, FileHandle archive,
                                    WorkerPool* pool, StatusLine* status) {
  PackSide side(entries, archive, status, true);
  PackOutcome outcome;
  outcome.trusted = RunBlocks(side, pool);
  outcome.anyFailed = side.outcome().anyFailed;
  outcome.packed = side.outcome().packed;
  return outcome;
}

}  // namespace vek
