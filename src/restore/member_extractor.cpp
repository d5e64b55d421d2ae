// The member extractor.
//
// The calling thread reads each block's length fields and data in order; blocks are inflated
// on the calling thread (one thread) or by workers that run ahead in a ring of reused buffers,
// and the calling thread writes them in order. A block's outcome is acted on only when the
// writer reaches it, so the first damage in block order decides the message and the result.
// The reader stops at the member's last block, so the archive is left just after the member.
#include "restore/member_extractor.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "codec/block_codec.h"
#include "codec/worker_pool.h"
#include "format/archive_constants.h"
#include "format/names.h"
#include "format/number_fields.h"
#include "platform/files.h"
#include "platform/notice.h"

namespace vek {
namespace {

constexpr const char* kReadError = "Error reading archive file";

struct Block {
  enum class Kind { kData, kEndMarker, kDamaged };
  Kind kind = Kind::kData;
  std::int32_t compressedLength = 0;
  std::int32_t rawLength = 0;
  bool inflated = false;  // the data inflated to exactly rawLength bytes
  std::vector<unsigned char> packed = std::vector<unsigned char>(CompressCapacity);
  // A failure thrown while reading this block, rethrown when the writer reaches it.
  std::exception_ptr thrown;
  std::vector<unsigned char> raw = std::vector<unsigned char>(CompressCapacity);
};

enum class Step { kContinue, kDone, kFailed };

// Reads the next block's fields and data. Every length is checked before anything is read
// into a buffer, and every field and the data must arrive whole.
void ReadBlock(FileHandle archive, Block& b) {
  b.kind = Block::Kind::kDamaged;
  if (!ReadFullLong(archive, b.compressedLength)) return;
  if (b.compressedLength == EndMarker) {
    b.kind = Block::Kind::kEndMarker;
    return;
  }
  if (b.compressedLength < 1 || b.compressedLength > CompressCapacity) return;
  if (!ReadFullLong(archive, b.rawLength)) return;
  if (b.rawLength < 0 || b.rawLength > BlockSize) return;
  if (do_fread(b.packed.data(), 1, b.compressedLength, archive) != b.compressedLength) return;
  b.kind = Block::Kind::kData;
}

// Reads ahead of the writer: a failure thrown by the read is kept with the block, so that it
// surfaces only after every block before it has been written, as in the plain loop.
void ReadBlockKeepingFailure(FileHandle archive, Block& b) {
  b.thrown = nullptr;
  try {
    ReadBlock(archive, b);
  } catch (...) {
    b.thrown = std::current_exception();
    b.kind = Block::Kind::kDamaged;
  }
}

void InflateBlock(BlockInflater& codec, Block& b) {
  std::int32_t produced = 0;
  int status =
      codec.Inflate(b.packed.data(), b.compressedLength, b.raw.data(), InflateCapacity, produced);
  b.inflated = status == 0 && produced == b.rawLength;
}

bool IsLastRead(const Block& b) {
  return b.kind != Block::Kind::kData || b.rawLength < BlockSize;
}

Step FinishBlock(FileHandle output, const Block& b) {
  if (b.thrown) std::rethrow_exception(b.thrown);
  switch (b.kind) {
    case Block::Kind::kEndMarker:
      return Step::kDone;
    case Block::Kind::kDamaged:
      ShowNotice(kReadError);
      return Step::kFailed;
    case Block::Kind::kData:
      break;
  }
  // A raw length of 0 is a complete, empty last block: there is nothing to write.
  if (!b.inflated ||
      (b.rawLength > 0 && do_fwrite(b.raw.data(), 1, b.rawLength, output) != b.rawLength)) {
    ShowNotice(kReadError);
    return Step::kFailed;
  }
  return b.rawLength < BlockSize ? Step::kDone : Step::kContinue;
}

bool InflateBlocksInOrder(FileHandle archive, FileHandle output, StatusLine* status) {
  Block block;
  BlockInflater codec;
  for (;;) {
    ReadBlock(archive, block);
    if (block.kind == Block::Kind::kData) InflateBlock(codec, block);
    Step step = FinishBlock(output, block);
    if (status != nullptr) status->Advance(do_ftell(archive));
    if (step != Step::kContinue) return step == Step::kDone;
  }
}

bool InflateBlocksInParallel(FileHandle archive, FileHandle output, int threads,
                             StatusLine* status) {
  const int slots = 2 * threads;
  std::vector<Block> ring(static_cast<std::size_t>(slots));
  std::vector<BlockInflater> codecs(static_cast<std::size_t>(threads));
  // Declared after the buffers, so the workers are joined before the buffers go.
  WorkerPool pool(threads, slots, [&](int slot, int worker) {
    InflateBlock(codecs[static_cast<std::size_t>(worker)], ring[static_cast<std::size_t>(slot)]);
  });
  std::int64_t nextRead = 0;
  std::int64_t nextWrite = 0;
  bool readingDone = false;
  for (;;) {
    while (!readingDone && nextRead - nextWrite < slots) {
      int slot = static_cast<int>(nextRead % slots);
      Block& b = ring[static_cast<std::size_t>(slot)];
      ReadBlockKeepingFailure(archive, b);
      if (b.kind == Block::Kind::kData) pool.Submit(slot);
      readingDone = IsLastRead(b);
      ++nextRead;
    }
    int slot = static_cast<int>(nextWrite % slots);
    const Block& b = ring[static_cast<std::size_t>(slot)];
    if (b.kind == Block::Kind::kData) pool.Wait(slot);
    Step step = FinishBlock(output, b);
    if (status != nullptr) status->Advance(do_ftell(archive));
    if (step != Step::kContinue) return step == Step::kDone;
    ++nextWrite;
  }
}

}  // namespace

std::string RestorePathFor(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + kPathSeparator + name;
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
  // A name too long for the folder, or a directory in the file's place, could never take
  // its place at the end: refuse it before anything is written.
  if (!CanNameFileIn(DirectoryOf(target), name) || IsDirectory(target)) {
    ShowNotice("Can't open archive file");
    return false;
  }
  PendingFile output(target, PendingFile::Mode::kKeepTargetMode);
  if (output.handle() == 0) {
    ShowNotice("Can't open archive file");
    return false;
  }
  if (status != nullptr) status->BeginMember(name, do_ftell(archive));
  bool complete = threads <= 1 ? InflateBlocksInOrder(archive, output.handle(), status)
                               : InflateBlocksInParallel(archive, output.handle(), threads, status);
  if (!complete) return false;
  if (!output.Commit()) {
    ShowNotice(kReadError);
    return false;
  }
  return true;
}

}  // namespace vek
