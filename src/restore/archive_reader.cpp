// The archive reader: a member's header, then its blocks through the block pipeline. The
// reader stops at the member's last block, so the archive is left just after the member.
#include "restore/archive_reader.h"

#include <algorithm>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_pipeline.h"
#include "format/archive_constants.h"
#include "format/names.h"
#include "format/number_fields.h"
#include "platform/files.h"
#include "platform/notice.h"

namespace vek {
namespace {

constexpr const char* kReadError = "Error reading archive file";

struct ArchiveBlock {
  enum class Kind { kData, kEndMarker, kDamaged };
  Kind kind = Kind::kData;
  std::int32_t compressedLength = 0;
  std::int32_t rawLength = 0;
  bool inflated = false;  // the data inflated to exactly rawLength bytes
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

void InflateBlock(BlockInflater& codec, ArchiveBlock& b) {
  b.raw.resize(CompressCapacity);
  std::int32_t produced = 0;
  int status =
      codec.Inflate(b.packed.data(), b.compressedLength, b.raw.data(), InflateCapacity, produced);
  b.inflated = status == 0 && produced == b.rawLength;
}

// Reading the archive and inflating for the block pipeline; the sink takes each block in order.
struct ReaderSide {
  using Block = ArchiveBlock;
  using Codec = BlockInflater;
  FileHandle archive;
  MemberSink* sink;
  bool readsData;
  StatusLine* status;

  void Read(ArchiveBlock& b) const { ReadBlock(archive, readsData, b); }
  bool NeedsWork(const ArchiveBlock& b) const {
    return readsData && b.kind == ArchiveBlock::Kind::kData;
  }
  bool IsLastRead(const ArchiveBlock& b) const {
    return b.kind != ArchiveBlock::Kind::kData || b.rawLength < BlockSize;
  }
  static void Work(Codec& codec, ArchiveBlock& b) { InflateBlock(codec, b); }
  BlockStep Finish(const ArchiveBlock& b) const {
    BlockStep step = TakeBlock(b);
    if (status != nullptr) status->Advance(do_ftell(archive));
    return step;
  }

 private:
  BlockStep TakeBlock(const ArchiveBlock& b) const {
    switch (b.kind) {
      case ArchiveBlock::Kind::kEndMarker:
        return BlockStep::kDone;
      case ArchiveBlock::Kind::kDamaged:
        ShowNotice(kReadError);
        return BlockStep::kFailed;
      case ArchiveBlock::Kind::kData:
        break;
    }
    if (readsData && !b.inflated) {
      ShowNotice(kReadError);
      return BlockStep::kFailed;
    }
    if (!sink->TakeBlock(readsData ? b.raw.data() : nullptr, b.rawLength)) {
      return BlockStep::kFailed;
    }
    return b.rawLength < BlockSize ? BlockStep::kDone : BlockStep::kContinue;
  }
};

}  // namespace

bool ReadArchiveMember(FileHandle archive, MemberSink& sink, bool& isLast, int threads,
                       StatusLine* status) {
  const std::int64_t start = do_ftell(archive);
  unsigned char marker[4];
  if (do_fread(marker, 1, 4, archive) != 4) {
    ShowNotice(kReadError);
    return false;
  }
  if (std::equal(marker, marker + 4, LastMemberMarker.begin())) {
    isLast = true;
  } else if (!std::equal(marker, marker + 4, MoreMembersMarker.begin())) {
    ShowNotice("The achive file is corrupted and cannot be read.");
    return false;
  }
  std::string name = ReadFileName(archive);
  if (!IsPlainFileName(name)) {
    ShowNotice(kReadError);
    return false;
  }
  if (!sink.BeginMember(name)) return false;
  if (status != nullptr) status->BeginMember(name, do_ftell(archive));
  const bool readsData = sink.ReadsData();
  ReaderSide side{archive, &sink, readsData, status};
  // Skipping data leaves nothing for workers to do.
  if (!RunBlocks(side, readsData ? threads : 1) || !sink.EndMember(do_ftell(archive) - start)) {
    sink.DropMember();
    return false;
  }
  return true;
}

bool ReadArchive(const std::string& folder, const std::string& archiveName, MemberSink& sink,
                 int threads, StatusLine* status) {
  StreamCloser archive(do_fopen(folder + archiveName, "rb"));
  if (archive.get() == 0) {
    ShowNotice("fopen failed");
    return false;
  }
  sink.ArchiveOpened();
  if (status != nullptr) {
    std::int64_t length = -1;
    status->SetTotal(QueryFileLength(folder + archiveName, length) ? length : -1);
  }
  bool isLast = false;
  while (!isLast) {
    if (!ReadArchiveMember(archive.get(), sink, isLast, threads, status)) {
      ShowNotice("UnCompressStreamIntoFiles failed");
      return false;
    }
  }
  return true;
}

}  // namespace vek
