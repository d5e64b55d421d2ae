// SPDX-License-Identifier: MIT
// The two sides of a pack run through the block pipeline, one type for each thread that owns
// it: the reading side on the calling thread opens each file in turn, reads it again when it
// changed while it was read, and reads its blocks; the writing side on the writer thread
// writes each member's header, blocks and end marker and cuts a failed member back out of the
// archive. The workers between them only compress a block. What the two sides share is one
// PackHandoff, passed to each explicitly; everything else is one side's own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "format/archive_constants.h"
#include "pack/member_compressor.h"
#include "pipeline/block_pipeline.h"
#include "pipeline/buffer_pool.h"
#include "pipeline/progress.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/trailing_bytes.h"

namespace vek {

// The bytes of one block: as read, and as compressed.
struct BlockBuffers {
  std::array<unsigned char, BlockSize> raw;
  std::array<unsigned char, CompressCapacity> packed;
};

// One item of a pack run, in archive order, handed from the reading side (through a worker,
// for a block) to the writing side.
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
  std::string path;               // kHeader and every failure: the input's path
  std::int64_t length = -1;       // kHeader: the input's length for the status line, or -1
  std::uint32_t permissions = 0;  // kHeader: the input's permission bits
  bool lastPath = false;          // kHeader: the input is the last of the run's paths
  std::string reason;             // kReadError: why the input could not be read
  // kData (and kThrown from compressing one): the block's bytes, lent from the handoff's pool
  // by the reading side and given back by the writing side; null for every other item.
  std::unique_ptr<BlockBuffers> block;
};

// What the two sides of one run share, and who writes what: the writing side sets givenUp
// when it gives a member up, and the reading side stops reading that member as soon as it
// sees it; the reading side takes a block's buffers from `buffers` and the writing side gives
// them back once it has written (or passed over) the block.
struct PackHandoff {
  std::atomic<int> givenUp{0};  // the last member the writing side gave up
  BufferPool<BlockBuffers> buffers;
};

// The reading side: runs on the calling thread alone (Work on a worker, with the item only).
// It opens the files of `paths` in turn, looked up without blocking, and fills each item with
// a member's header, a block, the end of the input or the failure that ends the member; a file
// that changed while it was read is read again from its start, up to kReadAttempts in all.
// It stops reading a member once the writing side has given it up.
class PackReader {
 public:
  using Item = PackItem;
  using Codec = BlockCompressor;

  // How often a member is read in all when its input keeps changing while it is read.
  static constexpr int kReadAttempts = 3;

  // `paths` and `handoff` must outlive the run. With `listed`, every path was found at the
  // run's start, and one with nothing at its name at its turn fails its member as vanished.
  PackReader(const std::vector<std::string>& paths, PackHandoff& handoff, bool listed = false)
      : paths_(paths), handoff_(handoff), listed_(listed) {}

  void Read(PackItem& item);
  bool NeedsWork(const PackItem& item) const { return item.kind == PackItem::Kind::kData; }
  bool IsLastRead(const PackItem& item) const { return item.kind == PackItem::Kind::kRunEnd; }
  // Compresses the block of a kData item; a C++ exception turns it into a kThrown item.
  static void Work(Codec& codec, PackItem& item);

 private:
  bool Open(const std::string& path, PackItem& item, bool again);
  void SettleEnd(PackItem& item);

  const std::vector<std::string>& paths_;
  PackHandoff& handoff_;
  bool listed_;
  std::size_t next_ = 0;  // the next path to open
  int reading_ = 0;       // the member being read
  std::optional<StreamCloser> input_;
  std::string readingName_;
  std::string readingPath_;
  FileVersion opened_;          // the input's version when it was opened
  std::int64_t bytesRead_ = 0;  // of the input so far
  int attempt_ = 1;             // of reading the member, counted from 1
  bool rereading_ = false;      // the member's input is to be read again
};

// The writing side: runs on the writer thread alone. It writes each member's marker
// (LastMemberMarker for the last path's, MoreMembersMarker for every other: the caller marks
// the last member written when that is another), name field, blocks and end marker to
// `archive`, publishes in `trail` (when given) each item's bytes once they are written and
// withdraws them before a cut, tells `status` (when given) of each member and block, and
// settles each failure when it reaches it: it shows the failure's one message with the line
// "<input's path>: left out of the archive: <reason>" (the system's reason, or the program's),
// cuts what was written of the member back out of the archive, tells the reading side through
// the handoff and goes on with the next member. It ends the run, untrusted, when the archive's
// position cannot be read before a member or a failed member cannot be cut back.
class PackWriter {
 public:
  // `archive`, `status`, `handoff` and `trail` must outlive the run.
  PackWriter(FileHandle archive, Progress* status, PackHandoff& handoff,
             TrailingBytes* trail = nullptr)
      : archive_(archive), status_(status), handoff_(handoff), trail_(trail) {}

  // Running out of memory is no fault of one member: it ends the run (rethrown), so that
  // nothing is stored and the command fails as a whole.
  ItemStep Finish(PackItem& item);

  // What was written of each member; read it once the run has ended.
  const PackOutcome& outcome() const { return outcome_; }

 private:
  ItemStep FinishItem(PackItem& item);
  ItemStep BeginMember(const PackItem& item);
  ItemStep WriteBlock(const PackItem& item);
  ItemStep MemberDone();
  ItemStep GiveUp(const PackItem& item, const std::string& message, const std::string& reason);
  bool CutBack();
  void Publish();

  FileHandle archive_;
  Progress* status_;
  PackHandoff& handoff_;
  TrailingBytes* trail_;
  int writing_ = 0;           // the member whose header was written, 0 when none is being written
  int skipping_ = 0;          // the member given up: its remaining items are passed over
  std::int64_t start_ = 0;    // where the member being written begins
  std::int64_t done_ = 0;     // the member's bytes in the archive
  std::int64_t runDone_ = 0;  // file bytes written in the whole run
  std::uint32_t permissions_ = 0;
  bool markedLast_ = false;  // the member being written carries LastMemberMarker
  std::string writingName_;
  std::string writingPath_;
  std::vector<PackedBlock> blocks_;  // of the member being written
  PackOutcome outcome_;
};

}  // namespace vek
