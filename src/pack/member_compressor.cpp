// The member compressor.
//
// Blocks go through three steps: the calling thread reads them in order, a compressor turns
// each into one zlib stream, and the calling thread writes them in order. With more than one
// thread, workers compress while the calling thread keeps up to two blocks per worker in
// flight in a ring of reused buffers, so memory does not depend on the file's size. A block's
// outcome (read error, end of input, compression status) is acted on only when the writer
// reaches it, so the first failure in block order decides what is written and shown, exactly
// as the plain loop does.
#include "pack/member_compressor.h"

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

constexpr const char* kReadError = "Error reading archive input file.";
constexpr const char* kWriteError = "Error writing compressed archive.";

struct Block {
  enum class Kind { kData, kEndOfInput, kReadError };
  Kind kind = Kind::kData;
  std::int32_t rawLength = 0;
  std::int32_t compressedLength = 0;
  int status = 0;
  std::vector<unsigned char> raw = std::vector<unsigned char>(BlockSize);
  std::vector<unsigned char> packed = std::vector<unsigned char>(CompressCapacity);
  // A failure thrown while reading this block, rethrown when the writer reaches it.
  std::exception_ptr thrown;
};

enum class Step { kContinue, kDone, kFailed };

// Fills `b` with the next block of `input`. A short count that is not the end of the input
// is a read error, so a file cut short by an I/O error is never packed as complete.
void ReadBlock(FileHandle input, Block& b) {
  std::int32_t n = do_fread(b.raw.data(), 1, BlockSize, input);
  if (n < BlockSize && do_feof(input) == 0) {
    b.kind = Block::Kind::kReadError;
  } else if (n <= 0) {
    b.kind = Block::Kind::kEndOfInput;
  } else {
    b.kind = Block::Kind::kData;
    b.rawLength = n;
  }
}

// Reads ahead of the writer: a failure thrown by the read is kept with the block, so that it
// surfaces only after every block before it has been written, as in the plain loop.
void ReadBlockKeepingFailure(FileHandle input, Block& b) {
  b.thrown = nullptr;
  try {
    ReadBlock(input, b);
  } catch (...) {
    b.thrown = std::current_exception();
    b.kind = Block::Kind::kReadError;
  }
}

void CompressBlock(BlockCompressor& codec, Block& b) {
  b.status = codec.Compress(b.raw.data(), b.rawLength, b.packed.data(), CompressCapacity,
                            b.compressedLength);
}

// Writes the block (or the end marker) and says whether the member goes on.
Step FinishBlock(FileHandle archive, const Block& b) {
  if (b.thrown) std::rethrow_exception(b.thrown);
  switch (b.kind) {
    case Block::Kind::kReadError:
      ShowNotice(kReadError);
      return Step::kFailed;
    case Block::Kind::kEndOfInput:
      if (!WriteLong(archive, EndMarker)) {
        ShowNotice(kWriteError);
        return Step::kFailed;
      }
      return Step::kDone;
    case Block::Kind::kData:
      break;
  }
  if (b.status != 0) {
    ShowNotice("Error compressing archive. Returned " + std::to_string(b.status));
    return Step::kFailed;
  }
  if (!WriteLong(archive, b.compressedLength) || !WriteLong(archive, b.rawLength) ||
      do_fwrite(b.packed.data(), 1, b.compressedLength, archive) != b.compressedLength) {
    ShowNotice(kWriteError);
    return Step::kFailed;
  }
  return b.rawLength < BlockSize ? Step::kDone : Step::kContinue;
}

// Tells the status line how many of the member's bytes are in the archive.
struct Progress {
  StatusLine* line;
  std::int64_t done = 0;
  void Written(const Block& b) {
    if (line == nullptr || b.kind != Block::Kind::kData) return;
    done += b.rawLength;
    line->Advance(done);
  }
};

bool IsLastRead(const Block& b) {
  return b.kind != Block::Kind::kData || b.rawLength < BlockSize;
}

bool CompressBlocksInOrder(FileHandle input, FileHandle archive, Progress& progress) {
  Block block;
  BlockCompressor codec;
  for (;;) {
    ReadBlock(input, block);
    if (block.kind == Block::Kind::kData) CompressBlock(codec, block);
    Step step = FinishBlock(archive, block);
    if (step != Step::kFailed) progress.Written(block);
    if (step != Step::kContinue) return step == Step::kDone;
  }
}

bool CompressBlocksInParallel(FileHandle input, FileHandle archive, int threads,
                              Progress& progress) {
  const int slots = 2 * threads;
  std::vector<Block> ring(static_cast<std::size_t>(slots));
  std::vector<BlockCompressor> codecs(static_cast<std::size_t>(threads));
  // Declared after the buffers, so the workers are joined before the buffers go.
  WorkerPool pool(threads, slots, [&](int slot, int worker) {
    CompressBlock(codecs[static_cast<std::size_t>(worker)], ring[static_cast<std::size_t>(slot)]);
  });
  std::int64_t nextRead = 0;
  std::int64_t nextWrite = 0;
  bool readingDone = false;
  for (;;) {
    while (!readingDone && nextRead - nextWrite < slots) {
      int slot = static_cast<int>(nextRead % slots);
      Block& b = ring[static_cast<std::size_t>(slot)];
      ReadBlockKeepingFailure(input, b);
      if (b.kind == Block::Kind::kData) pool.Submit(slot);
      readingDone = IsLastRead(b);
      ++nextRead;
    }
    int slot = static_cast<int>(nextWrite % slots);
    const Block& b = ring[static_cast<std::size_t>(slot)];
    if (b.kind == Block::Kind::kData) pool.Wait(slot);
    Step step = FinishBlock(archive, b);
    if (step != Step::kFailed) progress.Written(b);
    if (step != Step::kContinue) return step == Step::kDone;
    ++nextWrite;
  }
}

}  // namespace

bool CompressFileIntoStream(const std::string& path, FileHandle archive, bool isLast, int threads,
                            StatusLine* status) {
  StreamCloser input(do_fopen(path, "rb"));
  if (input.get() == 0) return true;
  Progress progress{status};
  if (status != nullptr) {
    std::int64_t length = -1;
    status->SetTotal(QueryFileLength(path, length) ? length : -1);
    status->BeginMember(GetFileName(path), 0);
  }
  const Marker& marker = isLast ? LastMemberMarker : MoreMembersMarker;
  if (do_fwrite(marker.data(), 1, 4, archive) != 4 || !WriteFileName(archive, GetFileName(path))) {
    ShowNotice(kWriteError);
    return false;
  }
  return threads <= 1 ? CompressBlocksInOrder(input.get(), archive, progress)
                      : CompressBlocksInParallel(input.get(), archive, threads, progress);
}

}  // namespace vek
