// The archive reader: members' headers and blocks through one block pipeline. The reader
// stops at the last block of the last member it is to read, so the archive is left just
// after that member (or wherever a failure stopped it).
#include "restore/archive_reader.h"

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

// One item of a walk over an archive, in archive order.
struct ArchiveBlock {
  enum class Kind {
    kHeader,     // a member begins: its marker and name were read
    kBadHeader,  // a member's marker or name is unusable
    kData,       // a block of the member's contents
    kEndMarker,  // the member's end marker (or the archive's end after a full block)
    kDamaged,    // a block that cannot be read as one
  };
  Kind kind = Kind::kDamaged;
  std::int32_t compressedLength = 0;
  std::int32_t rawLength = 0;
  bool inflated = false;         // the data inflated to exactly rawLength bytes
  bool endsRun = false;          // nothing is read after this item
  std::int64_t start = -1;       // kHeader: where the member's marker begins
  std::int64_t position = -1;    // the archive's position after the item
  std::vector<std::string> why;  // kBadHeader: the messages, in order
  std::string name;              // kHeader
  std::vector<unsigned char> packed;
  std::vector<unsigned char> raw;
};

// Reads the next block's fields, then its data or (when `readsData` is false) skips over it.
// Every length is checked before anything is read into a buffer, and every field and the data
// must be there whole.
void ReadBlock(FileHandle archive, bool readsData, ArchiveBlock& b) {
  b.kind = ArchiveBlock::Kind::kDamaged;
  if (!ReadFullLong(archive, b.compressedLength)) return;
  if (b.compressedLength == EndMarker) {
    b.kind = ArchiveBlock::Kind::kEndMarker;
    return;
  }
  if (b.compressedLength < 1 || b.compressedLength > CompressCapacity) return;
  if (!ReadFullLong(archive, b.rawLength)) return;
  if (b.rawLength < 0 || b.rawLength > BlockSize) return;
  if (readsData) {
    b.packed.resize(CompressCapacity);
    if (do_fread(b.packed.data(), 1, b.compressedLength, archive) != b.compressedLength) return;
  } else if (!do_fskip(archive, b.compressedLength)) {
    return;
  }
  b.kind = ArchiveBlock::Kind::kData;
}

// Reads a member's marker and name. `isLast` is set as soon as the marker is recognised as
// the last member's. Shows nothing: a failure is kept in b.why for the writer to show.
void ReadHeader(FileHandle archive, ArchiveBlock& b, bool& isLast) {
  b.kind = ArchiveBlock::Kind::kBadHeader;
  b.why.clear();
  b.start = do_ftell(archive);
  switch (ReadMarker(archive)) {
    case MarkerKind::kIncomplete:
      b.why = {kArchiveReadError};
      return;
    case MarkerKind::kUnrecognised:
      b.why = {kArchiveCorrupted};
      return;
    case MarkerKind::kLastMember:
      isLast = true;
      break;
    case MarkerKind::kMoreMembers:
      break;
  }
  bool overrun = false;
  std::string name = ReadFileName(archive, overrun);
  if (overrun) b.why.emplace_back(kFilenameOverrun);
  if (!IsPlainFileName(name)) {
    b.why.emplace_back(kArchiveReadError);
    return;
  }
  b.kind = ArchiveBlock::Kind::kHeader;
  b.name = name;
}

void InflateBlock(BlockInflater& codec, ArchiveBlock& b) {
  b.raw.resize(CompressCapacity);
  std::int32_t produced = 0;
  int status =
      codec.Inflate(b.packed.data(), b.compressedLength, b.raw.data(), InflateCapacity, produced);
  b.inflated = status == 0 && produced == b.rawLength;
}

// The members of one walk, for the block pipeline. The calling thread reads every member's
// header and blocks, running on from one member into the next; the writer hands each member
// to the sink strictly in order, so the sink creates, writes and keeps its files there and
// every notice comes in archive order. The walk ends at the last block of the member marked
// last, after `most` members (0: no limit), or at the first failure; a member that began
// and did not end is dropped.
class ReaderSide {
 public:
  using Block = ArchiveBlock;
  using Codec = BlockInflater;

  ReaderSide(FileHandle archive, MemberSink& sink, bool& isLast, int most, StatusLine* status)
      : archive_(archive),
        sink_(sink),
        readsData_(sink.ReadsData()),
        status_(status),
        isLast_(isLast),
        most_(most) {}

  void Read(ArchiveBlock& b) {
    if (!inMember_) {
      ReadHeader(archive_, b, isLast_);
      inMember_ = b.kind == ArchiveBlock::Kind::kHeader;
      lastMember_ = isLast_ || ++membersRead_ == most_;
      b.endsRun = !inMember_;
    } else {
      ReadBlock(archive_, readsData_, b);
      bool ends = b.kind != ArchiveBlock::Kind::kData || b.rawLength < BlockSize;
      if (ends) inMember_ = false;
      b.endsRun = b.kind == ArchiveBlock::Kind::kDamaged || (ends && lastMember_);
    }
    b.position = do_ftell(archive_);
  }
  bool NeedsWork(const ArchiveBlock& b) const {
    return readsData_ && b.kind == ArchiveBlock::Kind::kData;
  }
  bool IsLastRead(const ArchiveBlock& b) const { return b.endsRun; }
  static void Work(Codec& codec, ArchiveBlock& b) { InflateBlock(codec, b); }

  BlockStep Finish(const ArchiveBlock& b) {
    BlockStep step = TakeItem(b);
    if (step == BlockStep::kFailed && began_) {
      began_ = false;
      sink_.DropMember();
    }
    if (status_ != nullptr) status_->Advance(b.position);
    return step;
  }

 private:
  BlockStep TakeItem(const ArchiveBlock& b) {
    switch (b.kind) {
      case ArchiveBlock::Kind::kBadHeader:
        for (const std::string& text : b.why)
          ShowNotice(text);
        return BlockStep::kFailed;
      case ArchiveBlock::Kind::kHeader:
        if (!sink_.BeginMember(b.name)) return BlockStep::kFailed;
        began_ = true;
        start_ = b.start;
        if (status_ != nullptr) status_->BeginMember(b.name, b.position);
        return BlockStep::kContinue;
      case ArchiveBlock::Kind::kEndMarker:
        return EndMember(b);
      case ArchiveBlock::Kind::kDamaged:
        ShowNotice(kArchiveReadError);
        return BlockStep::kFailed;
      case ArchiveBlock::Kind::kData:
        break;
    }
    if (readsData_ && !b.inflated) {
      ShowNotice(kArchiveReadError);
      return BlockStep::kFailed;
    }
    if (!sink_.TakeBlock(readsData_ ? b.raw.data() : nullptr, b.rawLength)) {
      return BlockStep::kFailed;
    }
    return b.rawLength < BlockSize ? EndMember(b) : BlockStep::kContinue;
  }
  BlockStep EndMember(const ArchiveBlock& b) {
    if (!sink_.EndMember(b.position - start_)) return BlockStep::kFailed;
    began_ = false;
    return b.endsRun ? BlockStep::kDone : BlockStep::kContinue;
  }

  FileHandle archive_;
  MemberSink& sink_;
  bool readsData_;
  StatusLine* status_;
  // The reader's.
  bool& isLast_;
  int most_;
  int membersRead_ = 0;
  bool inMember_ = false;
  bool lastMember_ = false;
  // The writer's.
  bool began_ = false;  // a member was begun in the sink and has not ended
  std::int64_t start_ = 0;
};

}  // namespace

bool ReadArchiveMember(FileHandle archive, MemberSink& sink, bool& isLast, int threads,
                       StatusLine* status) {
  WorkerPool pool(threads);
  ReaderSide side(archive, sink, isLast, 1, status);
  return RunBlocks(side, &pool);
}

bool ReadArchive(const std::string& folder, const std::string& archiveName, MemberSink& sink,
                 WorkerPool* pool, StatusLine* status) {
  StreamCloser archive(do_fopen(folder + archiveName, "rb"));
  if (archive.get() == 0) {
    ShowNotice(kArchiveOpenError);
    return false;
  }
  sink.ArchiveOpened();
  if (status != nullptr) {
    std::int64_t length = -1;
    status->SetTotal(QueryFileLength(folder + archiveName, length) ? length : -1);
  }
  bool isLast = false;
  ReaderSide side(archive.get(), sink, isLast, 0, status);
  if (!RunBlocks(side, pool)) {
    ShowNotice(kMemberFailed);
    return false;
  }
  return true;
}

bool ReadArchive(const std::string& folder, const std::string& archiveName, MemberSink& sink,
                 int threads, StatusLine* status) {
  WorkerPool pool(threads);
  return ReadArchive(folder, archiveName, sink, &pool, status);
}

}  // namespace vek
