// SPDX-License-Identifier: MIT
// The reading side of a pack run: opening each input, reading it again when it changed, and
// reading its blocks, all on the calling thread.
#include <exception>
#include <string>
#include <utility>

#include "format/messages.h"
#include "format/names.h"
#include "pack/pack_sides.h"
#include "platform/notice.h"

namespace vek {
namespace {

// Fills `item`, which holds a block's buffers, with the next block of `input`. A short count
// that is not the end of the input is a read error, so a file cut short by an I/O error is
// never packed as complete.
void ReadBlock(FileHandle input, PackItem& item) {
  std::int32_t n = do_fread(item.block->raw.data(), 1, BlockSize, input);
  if (n < BlockSize && do_feof(input) == 0) {
    item.kind = PackItem::Kind::kReadError;
    item.reason = LastFailureReason();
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

}  // namespace

void PackReader::Read(PackItem& item) {
  item.thrown = nullptr;
  if (input_ && handoff_.givenUp.load() != reading_) {
    item.member = reading_;
    item.name = readingName_;
    item.path = readingPath_;
    try {
      item.block = handoff_.buffers.Take();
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
    // Only a block keeps its buffers; the end of the input, a failure or a change needs none.
    if (item.kind != PackItem::Kind::kData) handoff_.buffers.Give(std::move(item.block));
    if (EndsMember(item)) input_.reset();
    return;
  }
  input_.reset();
  if (rereading_) {
    rereading_ = false;
    // Read again from its start, under the same member number, unless the writing side has
    // given the member up meanwhile.
    if (handoff_.givenUp.load() != reading_) {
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

// The CRC-32 is taken from the bytes as they were read, before the codec sees them, so that
// reading the archive back shows any fault between the read and the disk.
void PackReader::Work(Codec& codec, PackItem& item) {
  try {
    BlockBuffers& b = *item.block;
    item.crc = BlockCrc32(b.raw.data(), item.rawLength);
    item.status = codec.Compress(b.raw.data(), item.rawLength, b.packed.data(), CompressCapacity,
                                 item.compressedLength);
  } catch (...) {
    item.kind = PackItem::Kind::kThrown;
    item.thrown = std::current_exception();
  }
}

// Opens the input at `path` for the member of `item` and fills `item` with its header, or
// with the failure that ends the member before anything of it is written. False when nothing
// (or a directory) is at the name, which leaves no trace; a file that is gone when it is read
// again has changed.
bool PackReader::Open(const std::string& path, PackItem& item, bool again) {
  item.name = GetFileName(path);
  item.lastPath = next_ == paths_.size();
  item.path = path;
  try {
    DataFileLookup lookup = DataFileLookup::kAbsent;
    FileHandle h = do_fopen_regular(path, lookup);
    if (h == 0) {
      const bool absent = lookup == DataFileLookup::kAbsent;
      // Nothing (or a directory) at the name leaves no trace, unless the file was there at the
      // run's start; anything else that cannot be packed fails the member before anything of
      // it is written.
      if (absent && !again && !listed_) return false;
      item.kind = again ? PackItem::Kind::kUnsteady : PackItem::Kind::kReadError;
      item.reason = absent && !again ? kVanishedDuringPack : LastFailureReason();
      return true;
    }
    input_.emplace(h);
    readingName_ = item.name;
    readingPath_ = path;
    bytesRead_ = 0;
    item.permissions = do_fpermissions(h);
    // A name stored with a substitute ('?') could never be restored under its own name: the
    // file is refused before anything of it is written.
    if (!CanStoreFileName(item.name)) {
      input_.reset();
      item.kind = PackItem::Kind::kReadError;
      item.reason = UnstorableNameReason();
      return true;
    }
    if (!do_fversion(h, opened_)) {
      item.reason = LastFailureReason();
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

// At the end of the input, or once it grew past its length at open: a file that did not hold
// still while it was read (its bytes read are not its length at open, or its length, times or
// identity differ now, at the open file or at its name) turns `item` into a kChanged item, and
// the member is read again from its start; after the last attempt, into a kUnsteady one,
// which fails the member.
void PackReader::SettleEnd(PackItem& item) {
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

}  // namespace vek
