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
struct ArchiveItem {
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
void ReadBlock(FileHandle archive, bool readsData, ArchiveItem& item) {
  item.kind = ArchiveItem::Kind::kDamaged;
  if (!ReadFullLong(archive, item.compressedLength)) return;
  if (item.compressedLength == EndMarker) {
    item.kind = ArchiveItem::Kind::kEndMarker;
    return;
  }
  if (item.compressedLength < 1 || item.compressedLength > CompressCapacity) return;
  if (!ReadFullLong(archive, item.rawLength)) return;
  if (item.rawLength < 0 || item.rawLength > BlockSize) return;
  if (readsData) {
    item.packed.resize(CompressCapacity);
    if (do_fread(item.packed.data(), 1, item.compressedLength, archive) != item.compressedLength)
      return;
  } else if (!do_fskip(archive, item.compressedLength)) {
    return;
  }
  item.kind = ArchiveItem::Kind::kData;
}

// Reads a member's marker and name. `isLast` is set as soon as the marker is recognised as
// the last member's. Shows nothing: a failure is kept in item.why for the writer to show.
void ReadHeader(FileHandle archive, ArchiveItem& item, bool& isLast) {
  item.kind = ArchiveItem::Kind::kBadHeader;
  item.why.clear();
  item.start = do_ftell(archive);
  switch (ReadMarker(archive)) {
    case MarkerKind::kIncomplete:
      item.why = {kArchiveReadError};
      return;
    case MarkerKind::kUnrecognised:
      item.why = {kArchiveCorrupted};
      return;
    case MarkerKind::kLastMember:
      isLast = true;
      break;
    case MarkerKind::kMoreMembers:
      break;
  }
  bool overrun = false;
  std::string name = ReadFileName(archive, overrun);
  if (overrun) item.why.emplace_back(kFilenameOverrun);
  if (!IsPlainFileName(name)) {
    item.why.emplace_back(kArchiveReadError);
    return;
  }
  item.kind = ArchiveItem::Kind::kHeader;
  item.name = name;
}

void InflateBlock(BlockInflater& codec, ArchiveItem& item) {
  item.raw.resize(CompressCapacity);
  std::int32_t produced = 0;
  int status = codec.Inflate(item.packed.data(), item.compressedLength, item.raw.data(),
                             InflateCapacity, produced);
  item.inflated = status == 0 && produced == item.rawLength;
}

// The members of one walk, for the block pipeline. The calling thread reads every member's
// header and blocks, running on from one member into the next; the writer hands each member
// to the sink strictly in order, so the sink creates, writes and keeps its files there and
// every notice comes in archive order. The walk ends at the last block of the member marked
// last or at the first failure; a member that began and did not end is dropped.
class ReaderSide {
 public:
  using Item = ArchiveItem;
  using Codec = BlockInflater;

  ReaderSide(FileHandle archive, MemberSink& sink, StatusLine* status)
      : archive_(archive), sink_(sink), readsData_(sink.ReadsData()), status_(status) {}

  void Read(ArchiveItem& item) {
    if (!inMember_) {
      ReadHeader(archive_, item, lastMember_);
      inMember_ = item.kind == ArchiveItem::Kind::kHeader;
      item.endsRun = !inMember_;
    } else {
      ReadBlock(archive_, readsData_, item);
      bool ends = item.kind != ArchiveItem::Kind::kData || item.rawLength < BlockSize;
      if (ends) inMember_ = false;
      item.endsRun = item.kind == ArchiveItem::Kind::kDamaged || (ends && lastMember_);
    }
    item.position = do_ftell(archive_);
  }
  bool NeedsWork(const ArchiveItem& item) const {
    return readsData_ && item.kind == ArchiveItem::Kind::kData;
  }
  bool IsLastRead(const ArchiveItem& item) const { return item.endsRun; }
  static void Work(Codec& codec, ArchiveItem& item) { InflateBlock(codec, item); }

  ItemStep Finish(const ArchiveItem& item) {
    ItemStep step = TakeItem(item);
    if (step == ItemStep::kFailed && began_) {
      began_ = false;
      sink_.DropMember();
    }
    if (status_ != nullptr) status_->Advance(item.position);
    return step;
  }

 private:
  ItemStep TakeItem(const ArchiveItem& item) {
    switch (item.kind) {
      case ArchiveItem::Kind::kBadHeader:
        for (const std::string& text : item.why)
          ShowNotice(text);
        return ItemStep::kFailed;
      case ArchiveItem::Kind::kHeader:
        if (!sink_.BeginMember(item.name)) return ItemStep::kFailed;
        began_ = true;
        start_ = item.start;
        if (status_ != nullptr) status_->BeginMember(item.name, item.position);
        return ItemStep::kContinue;
      case ArchiveItem::Kind::kEndMarker:
        return EndMember(item);
      case ArchiveItem::Kind::kDamaged:
        ShowNotice(kArchiveReadError);
        return ItemStep::kFailed;
      case ArchiveItem::Kind::kData:
        break;
    }
    if (readsData_ && !item.inflated) {
      ShowNotice(kArchiveReadError);
      return ItemStep::kFailed;
    }
    if (!sink_.TakeBlock(readsData_ ? item.raw.data() : nullptr, item.rawLength)) {
      return ItemStep::kFailed;
    }
    return item.rawLength < BlockSize ? EndMember(item) : ItemStep::kContinue;
  }
  ItemStep EndMember(const ArchiveItem& item) {
    if (!sink_.EndMember(item.position - start_)) return ItemStep::kFailed;
    began_ = false;
    return item.endsRun ? ItemStep::kDone : ItemStep::kContinue;
  }

  FileHandle archive_;
  MemberSink& sink_;
  bool readsData_;
  StatusLine* status_;
  // The reader's.
  bool inMember_ = false;
  bool lastMember_ = false;  // the member being read is marked last
  // The writer's.
  bool began_ = false;  // a member was begun in the sink and has not ended
  std::int64_t start_ = 0;
};

}  // namespace

bool ReadMembers(FileHandle archive, MemberSink& sink, WorkerPool* pool, StatusLine* status) {
  ReaderSide side(archive, sink, status);
  return BlockPipeline(side, pool).Run();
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
  if (!ReadMembers(archive.get(), sink, pool, status)) {
    ShowNotice(kMemberFailed);
    return false;
  }
  return true;
}

}  // namespace vek
