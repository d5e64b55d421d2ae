// The member compressor: the member's header, then its blocks through the block pipeline.
#include "pack/member_compressor.h"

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

constexpr const char* kReadError = "Error reading archive input file.";
constexpr const char* kWriteError = "Error writing compressed archive.";

struct PackBlock {
  enum class Kind { kData, kEndOfInput, kReadError };
  Kind kind = Kind::kData;
  std::int32_t rawLength = 0;
  std::int32_t compressedLength = 0;
  int status = 0;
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

void CompressBlock(BlockCompressor& codec, PackBlock& b) {
  b.status = codec.Compress(b.raw.data(), b.rawLength, b.packed.data(), CompressCapacity,
                            b.compressedLength);
}

// Writes the block (or the end marker) and says whether the member goes on.
BlockStep FinishBlock(FileHandle archive, const PackBlock& b) {
  switch (b.kind) {
    case PackBlock::Kind::kReadError:
      ShowNotice(kReadError);
      return BlockStep::kFailed;
    case PackBlock::Kind::kEndOfInput:
      if (!WriteLong(archive, EndMarker)) {
        ShowNotice(kWriteError);
        return BlockStep::kFailed;
      }
      return BlockStep::kDone;
    case PackBlock::Kind::kData:
      break;
  }
  if (b.status != 0) {
    ShowNotice("Error compressing archive. Returned " + std::to_string(b.status));
    return BlockStep::kFailed;
  }
  if (!WriteLong(archive, b.compressedLength) || !WriteLong(archive, b.rawLength) ||
      do_fwrite(b.packed.data(), 1, b.compressedLength, archive) != b.compressedLength) {
    ShowNotice(kWriteError);
    return BlockStep::kFailed;
  }
  return b.rawLength < BlockSize ? BlockStep::kDone : BlockStep::kContinue;
}

// Reading the input, compressing and writing to the archive, for the block pipeline.
struct PackSide {
  using Block = PackBlock;
  using Codec = BlockCompressor;
  FileHandle input;
  FileHandle archive;
  StatusLine* status;
  std::int64_t done = 0;  // the member's bytes in the archive

  void Read(PackBlock& b) const { ReadBlock(input, b); }
  bool NeedsWork(const PackBlock& b) const { return b.kind == PackBlock::Kind::kData; }
  bool IsLastRead(const PackBlock& b) const {
    return b.kind != PackBlock::Kind::kData || b.rawLength < BlockSize;
  }
  static void Work(Codec& codec, PackBlock& b) { CompressBlock(codec, b); }
  BlockStep Finish(const PackBlock& b) {
    BlockStep step = FinishBlock(archive, b);
    if (step != BlockStep::kFailed && status != nullptr && b.kind == PackBlock::Kind::kData) {
      done += b.rawLength;
      status->Advance(done);
    }
    return step;
  }
};

}  // namespace

MemberResult CompressFileIntoStream(const std::string& path, FileHandle archive, bool isLast,
                                    int threads, StatusLine* status, std::uint32_t* permissions) {
  DataFileLookup lookup = DataFileLookup::kAbsent;
  StreamCloser input(do_fopen_regular(path, lookup));
  if (input.get() == 0) {
    if (lookup == DataFileLookup::kAbsent) return MemberResult::kAbsent;
    ShowNotice(kReadError);
    return MemberResult::kFailed;
  }
  const std::string name = GetFileName(path);
  // A name stored with a substitute ('?') could never be restored under its own name.
  if (!CanStoreFileName(name)) {
    ShowNotice(kReadError);
    return MemberResult::kFailed;
  }
  if (status != nullptr) {
    std::int64_t length = -1;
    status->SetTotal(QueryFileLength(path, length) ? length : -1);
    status->BeginMember(name, 0);
  }
  const Marker& marker = isLast ? LastMemberMarker : MoreMembersMarker;
  if (do_fwrite(marker.data(), 1, 4, archive) != 4 || !WriteFileName(archive, name)) {
    ShowNotice(kWriteError);
    return MemberResult::kFailed;
  }
  PackSide side{input.get(), archive, status};
  if (!RunBlocks(side, threads)) return MemberResult::kFailed;
  if (permissions != nullptr) *permissions = do_fpermissions(input.get());
  return MemberResult::kPacked;
}

}  // namespace vek
