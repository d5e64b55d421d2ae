// The member extractor: the member's header, then its blocks through the block pipeline.
// The reader stops at the member's last block, so the archive is left just after the member.
#include "restore/member_extractor.h"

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

struct RestoreBlock {
  enum class Kind { kData, kEndMarker, kDamaged };
  Kind kind = Kind::kData;
  std::int32_t compressedLength = 0;
  std::int32_t rawLength = 0;
  bool inflated = false;  // the data inflated to exactly rawLength bytes
  std::vector<unsigned char> packed = std::vector<unsigned char>(CompressCapacity);
  std::vector<unsigned char> raw = std::vector<unsigned char>(CompressCapacity);
};

// Reads the next block's fields and data. Every length is checked before anything is read
// into a buffer, and every field and the data must arrive whole.
void ReadBlock(FileHandle archive, RestoreBlock& b) {
  b.kind = RestoreBlock::Kind::kDamaged;
  if (!ReadFullLong(archive, b.compressedLength)) return;
  if (b.compressedLength == EndMarker) {
    b.kind = RestoreBlock::Kind::kEndMarker;
    return;
  }
  if (b.compressedLength < 1 || b.compressedLength > CompressCapacity) return;
  if (!ReadFullLong(archive, b.rawLength)) return;
  if (b.rawLength < 0 || b.rawLength > BlockSize) return;
  if (do_fread(b.packed.data(), 1, b.compressedLength, archive) != b.compressedLength) return;
  b.kind = RestoreBlock::Kind::kData;
}

void InflateBlock(BlockInflater& codec, RestoreBlock& b) {
  std::int32_t produced = 0;
  int status =
      codec.Inflate(b.packed.data(), b.compressedLength, b.raw.data(), InflateCapacity, produced);
  b.inflated = status == 0 && produced == b.rawLength;
}

BlockStep FinishBlock(FileHandle output, const RestoreBlock& b) {
  switch (b.kind) {
    case RestoreBlock::Kind::kEndMarker:
      return BlockStep::kDone;
    case RestoreBlock::Kind::kDamaged:
      ShowNotice(kReadError);
      return BlockStep::kFailed;
    case RestoreBlock::Kind::kData:
      break;
  }
  // A raw length of 0 is a complete, empty last block: there is nothing to write.
  if (!b.inflated ||
      (b.rawLength > 0 && do_fwrite(b.raw.data(), 1, b.rawLength, output) != b.rawLength)) {
    ShowNotice(kReadError);
    return BlockStep::kFailed;
  }
  return b.rawLength < BlockSize ? BlockStep::kDone : BlockStep::kContinue;
}

// Reading the archive, inflating and writing the file, for the block pipeline.
struct RestoreSide {
  using Block = RestoreBlock;
  using Codec = BlockInflater;
  FileHandle archive;
  FileHandle output;
  StatusLine* status;

  void Read(RestoreBlock& b) const { ReadBlock(archive, b); }
  bool NeedsWork(const RestoreBlock& b) const { return b.kind == RestoreBlock::Kind::kData; }
  bool IsLastRead(const RestoreBlock& b) const {
    return b.kind != RestoreBlock::Kind::kData || b.rawLength < BlockSize;
  }
  static void Work(Codec& codec, RestoreBlock& b) { InflateBlock(codec, b); }
  BlockStep Finish(const RestoreBlock& b) const {
    BlockStep step = FinishBlock(output, b);
    if (status != nullptr) status->Advance(do_ftell(archive));
    return step;
  }
};

}  // namespace

std::string RestorePathFor(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

bool UnCompressStreamIntoFiles(FileHandle archive, const std::string& folder, bool& isLast,
                               int threads, StatusLine* status) {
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
  const std::string target = RestorePathFor(folder, name);
  // A name too long for the folder, a directory in the file's place or a file marked
  // read-only could never be replaced at the end: refuse it before anything is written.
  if (!CanNameFileIn(DirectoryOf(target), name) || IsDirectory(target) || IsReadOnlyFile(target)) {
    ShowNotice("Can't open archive file");
    return false;
  }
  PendingFile output(target, PendingFile::Mode::kKeepTargetMode);
  if (output.handle() == 0) {
    ShowNotice("Can't open archive file");
    return false;
  }
  if (status != nullptr) status->BeginMember(name, do_ftell(archive));
  RestoreSide side{archive, output.handle(), status};
  bool complete = RunBlocks(side, threads);
  if (!complete) return false;
  if (!output.Commit()) {
    ShowNotice(kReadError);
    return false;
  }
  return true;
}

}  // namespace vek
